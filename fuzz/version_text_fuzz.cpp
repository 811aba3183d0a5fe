// Version texts: what `java -version` prints, a bare Java version, macOS's ProductVersion.
#include <string>

#include "fuzz/fuzz_support.h"
#include "mac/macos_version.h"
#include "profile/java_probes.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::text(data, size);
    if (const auto major = parseMajorVersion(input))
        fuzz::expect(*major >= 0, "a major version is never negative", input);

    const auto version = parseProductVersion(input);
    fuzz::expect(
        version.majorVersion >= 0 && version.minorVersion >= 0 && version.patchVersion >= 0,
        "a macOS version has no negative part", input);
    // What was read reads back the same when written in full.
    const std::string written = std::to_string(version.majorVersion) + "." +
                                std::to_string(version.minorVersion) + "." +
                                std::to_string(version.patchVersion);
    fuzz::expect(parseProductVersion(written) == version, "a macOS version reads back", written);
    return 0;
}
