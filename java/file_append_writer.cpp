#include "java/file_append_writer.h"

#include "host/text.h"

namespace kelvano {

bool textContainsUncommentedLine(std::string_view contents, std::string_view needle) {
    for (const auto& line : text::splitLines(contents)) {
        const auto trimmed = text::trimSpacesAndTabs(line);
        if (text::startsWith(trimmed, "#"))
            continue;
        if (text::contains(trimmed, needle))
            return true;
    }
    return false;
}

bool containsUncommentedLine(const FileSystemOperating& fs, const std::string& path,
                             std::string_view needle) {
    const auto contents = fs.readText(path);
    return contents && textContainsUncommentedLine(*contents, needle);
}

}  // namespace kelvano
