#pragma once

#include <optional>
#include <string>

namespace kelvano {

// The folder of what the app copies onto the Mac ("skills", "example-projects"): the bundle's
// Resources folder on macOS, or share/kelvano beside the folder that holds the executable (as
// both the build and an installed copy lay it out). Nothing when neither is there.
std::optional<std::string> locateAppResources();

}  // namespace kelvano
