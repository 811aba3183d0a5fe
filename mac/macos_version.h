#pragma once

#include <string_view>

#include "host/file_system.h"
#include "host/system_root.h"

namespace kelvano {

// The `ProductVersion` of SystemVersion.plist as [major, minor, patch]; 0.0.0 when unreadable.
struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    bool operator==(const OperatingSystemVersion&) const = default;
};
OperatingSystemVersion parseProductVersion(std::string_view version);
OperatingSystemVersion readSystemVersion(const FileSystemOperating& fs, const SystemRoot& root);

enum class Architecture { appleSilicon, intel, unknown };

// The architecture `uname -m` printed.
Architecture architectureFromUname(std::string_view output);

}  // namespace kelvano
