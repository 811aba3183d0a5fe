// A JDK's `release` file: KEY="VALUE" lines.
#include <set>

#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "profile/java_probes.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // insert reports false on a key already seen, so the parser must merge repeated keys into one
    // entry.
    std::set<std::string> keys;
    for (const auto& [key, value] : parseReleaseFile(fuzz::text(data, size))) {
        fuzz::expect(!key.empty(), "a key is never empty");
        fuzz::expect(text::trimSpacesAndTabs(key) == key, "a key has no blanks around it", key);
        fuzz::expect(keys.insert(key).second, "each key appears once; the later line wins", key);
        if (key == "JAVA_VERSION") {
            // Only JAVA_VERSION's value is parsed further; a value with no readable major version
            // gives nothing, which passes.
            const auto major = parseMajorVersion(value);
            fuzz::expect(!major || *major >= 0, "a major version is never negative", value);
        }
    }
    return 0;
}
