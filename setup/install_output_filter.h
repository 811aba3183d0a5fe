#pragma once

#include <string>
#include <vector>

namespace kelvano {

// Cleans an install transcript for display: hides Homebrew's closing "==> Next steps:" advice
// block and platform log lines, and explains Homebrew's old-macOS warning. The transcript itself
// is never changed.
//
// The progress screen filters the whole transcript every time it draws. The filter reads lines
// left to right with a little state, so this object keeps its place and filters only the lines
// added since the last call: the result is the same as a full pass, at a cost that does not grow
// with the transcript's length.
class InstallOutputFilter {
public:
    // The lines to show for `transcript`, which is the previous transcript with lines appended.
    // Only the first line, the last line read before and the length are checked: a transcript that
    // differs there starts the filter over, and one that differs only in between is taken as the
    // old one extended. A new transcript belongs with a new filter.
    const std::vector<std::string>& apply(const std::vector<std::string>& transcript);

    // One full pass.
    static std::vector<std::string> filter(const std::vector<std::string>& transcript);

    // The host of Homebrew's documentation site, whose link closes the advice block.
    static constexpr const char* documentationHost = "docs.brew.sh";

private:
    void take(const std::string& line);

    std::vector<std::string> shown_;
    size_t consumed_ = 0;
    // To notice a transcript that was replaced, not extended.
    std::string firstConsumed_;
    std::string lastConsumed_;
    bool skipping_ = false;
    int skipped_ = 0;
};

}  // namespace kelvano
