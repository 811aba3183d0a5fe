// An install transcript as Homebrew and the installers print it, filtered for display. The
// filter keeps its place between draws: filtering line by line must show what one full pass
// shows, and a transcript that was replaced must be filtered afresh.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "setup/install_output_filter.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [first, second] = fuzz::splitAt(fuzz::text(data, size), "\n\f\n");
    const std::vector<std::string> transcript = text::splitLines(first);
    const std::vector<std::string> full = InstallOutputFilter::filter(transcript);

    InstallOutputFilter filter;
    std::vector<std::string> growing;
    for (const auto& line : transcript) {
        growing.push_back(line);
        filter.apply(growing);
    }
    fuzz::expect(filter.apply(transcript) == full, "drawing as lines arrive shows one full pass");

    // A transcript that is shorter, or differs in its first line or in the last line read, is
    // a new one.
    const std::vector<std::string> replaced = text::splitLines(second);
    const bool looksExtended =
        replaced.size() >= transcript.size() &&
        (transcript.empty() || (replaced.front() == transcript.front() &&
                                replaced[transcript.size() - 1] == transcript.back()));
    if (!looksExtended)
        fuzz::expect(filter.apply(replaced) == InstallOutputFilter::filter(replaced),
                     "a replaced transcript is filtered afresh");
    return 0;
}
