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
    // The lines to show for `transcript`, which is the previous transcript with lines appended
    // (anything else starts the filter over).
    const std::vector<std::string>& apply(const std::vector<std::string>& transcript);

    // One full pass.
    static std::vector<std::string> filter(const std::vector<std::string>& transcript);

    // The host of Homebrew's documentation site, whose link closes the advice block.
    static constexpr const char* documentationHost = "docs.brew.sh";

private:
    void take(const std::string& line);

    std::vector<std::string> shown_;
    size_t consumed_ = 0;
    std::string lastConsumed_;  // to notice a transcript that was replaced, not extended
    bool skipping_ = false;
    int skipped_ = 0;
};

}  // namespace kelvano
