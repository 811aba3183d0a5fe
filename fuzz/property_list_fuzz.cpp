// SystemVersion.plist and a JDK's Info.plist, as bytes from disk (XML or binary). The input is also
// taken as the text of a JDK's version: written into an Info.plist, as XML by hand or in the binary
// form, it must read back exactly as written.
#include <plist/plist.h>

#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "mac/macos_version.h"
#include "mac/property_list.h"
#include "profile/java_probes.h"

using namespace kelvano;

namespace {

std::string escapedForXML(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

std::string infoPlistXML(std::string_view version) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>net.temurin.21.jdk</string>
	<key>JavaVM</key>
	<dict>
		<key>JVMPlatformVersion</key>
		<string>21</string>
		<key>JVMVersion</key>
		<string>)" +
           escapedForXML(version) + R"(</string>
		<key>JVMVendor</key>
		<string>Eclipse Adoptium</string>
	</dict>
</dict>
</plist>
)";
}

std::string infoPlistBinary(const std::string& version) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("net.temurin.21.jdk"));
    plist_t javaVM = plist_new_dict();
    plist_dict_set_item(javaVM, "JVMPlatformVersion", plist_new_string("21"));
    plist_dict_set_item(javaVM, "JVMVersion", plist_new_string(version.c_str()));
    plist_dict_set_item(root, "JavaVM", javaVM);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    std::string written = bytes ? std::string(bytes, length) : std::string();
    plist_to_bin_free(bytes);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = fuzz::text(data, size);
    if (const auto product = propertyListText(bytes, {"ProductVersion"})) {
        const auto version = parseProductVersion(*product);
        fuzz::expect(
            version.majorVersion >= 0 && version.minorVersion >= 0 && version.patchVersion >= 0,
            "a macOS version has no negative part", *product);
    }
    (void)jvmVersionFromInfoPlist(bytes);

    // Text ends at a NUL for libplist's writer; a property list holds UTF-8.
    const std::string version(bytes.substr(0, bytes.find('\0')));
    if (!text::isValidUtf8(version))
        return 0;
    fuzz::expect(jvmVersionFromInfoPlist(infoPlistBinary(version)) == version,
                 "a version in a binary Info.plist reads back as written", version);
    fuzz::expect(jvmVersionFromInfoPlist(infoPlistXML(version)) == version,
                 "a version in an XML Info.plist reads back as written", infoPlistXML(version));
    return 0;
}
