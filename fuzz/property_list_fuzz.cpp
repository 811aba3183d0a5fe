// SystemVersion.plist and a JDK's Info.plist, as bytes from disk (XML or binary).
#include "fuzz/fuzz_support.h"
#include "mac/macos_version.h"
#include "mac/property_list.h"
#include "profile/java_probes.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = fuzz::text(data, size);
    if (const auto product = propertyListText(bytes, {"ProductVersion"})) {
        const auto version = parseProductVersion(*product);
        fuzz::expect(
            version.majorVersion >= 0 && version.minorVersion >= 0 && version.patchVersion >= 0,
            "a macOS version has no negative part", *product);
    }
    const auto jvm = jvmVersionFromInfoPlist(bytes);
    fuzz::expect(jvm == propertyListText(bytes, {"JavaVM", "JVMVersion"}),
                 "the Info.plist reader is the key path JavaVM.JVMVersion");
    return 0;
}
