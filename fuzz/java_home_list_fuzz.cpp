// The standard error of `/usr/libexec/java_home -V`.
#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "profile/java_probes.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& jdk : parseJavaHomeList(fuzz::text(data, size))) {
        // Each detail passed is the offending path or version, so a finding prints the entry that
        // broke the property.
        fuzz::expect(text::startsWith(jdk.path, "/"), "a JDK's home is an absolute path", jdk.path);
        fuzz::expect(text::trimWhitespace(jdk.path) == jdk.path,
                     "a JDK's home has no blanks around it", jdk.path);
        // The version must be non-empty and hold no space or tab; other blank characters are not
        // checked here.
        fuzz::expect(!jdk.version.empty() && jdk.version.find_first_of(" \t") == std::string::npos,
                     "a JDK's version is one word", jdk.version);
        fuzz::expect(!jdk.architecture.empty(), "a JDK line names its architecture");
        // splitLines giving exactly one piece means the path holds no line break.
        fuzz::expect(text::splitLines(jdk.path).size() == 1, "a JDK line is one line", jdk.path);
    }
    return 0;
}
