#include "mac/macos_version.h"

#include "host/text.h"
#include "mac/property_list.h"

namespace kelvano {

OperatingSystemVersion parseProductVersion(std::string_view version) {
    OperatingSystemVersion parsed;
    int* parts[] = {&parsed.majorVersion, &parsed.minorVersion, &parsed.patchVersion};
    size_t index = 0;
    for (size_t start = 0; index < 3 && start <= version.size(); ++index) {
        const auto dot = version.find('.', start);
        const auto piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        const auto number = text::wholeNumber(piece);
        if (!number)
            return index == 0 ? OperatingSystemVersion{} : parsed;
        *parts[index] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parsed;
}

OperatingSystemVersion readSystemVersion(const FileSystemOperating& fs, const SystemRoot& root) {
    const auto bytes = fs.readBytes(root.path("/System/Library/CoreServices/SystemVersion.plist"));
    if (!bytes)
        return {};
    const auto version = propertyListText(*bytes, {"ProductVersion"});
    return version ? parseProductVersion(*version) : OperatingSystemVersion{};
}

Architecture architectureFromUname(std::string_view output) {
    const auto machine = text::trimWhitespace(output);
    if (machine == "arm64")
        return Architecture::appleSilicon;
    if (machine == "x86_64")
        return Architecture::intel;
    return Architecture::unknown;
}

}  // namespace kelvano
