#pragma once

#include <string>
#include <string_view>

#include "host/file_system.h"

namespace kelvano {

// Whether the file has a line that is not a comment and contains `needle`. A missing file, or
// one that is not UTF-8 text, has none. Lines are trimmed of spaces and tabs; those that then
// start with "#" are comments.
bool containsUncommentedLine(const FileSystemOperating& fs, const std::string& path,
                             std::string_view needle);
bool textContainsUncommentedLine(std::string_view text, std::string_view needle);

}  // namespace kelvano
