/*
 * Tests the filter that trims Homebrew install transcripts for display. It drops the advice block
 * after a "Next steps" header and installer log lines stamped with fractional seconds, and it adds
 * a note after the old-macOS warning. A reused filter fed a growing transcript must match a full
 * pass at every step.
 */
#include "setup/install_output_filter.h"

#include <gtest/gtest.h>

namespace kelvano {
namespace {

using Lines = std::vector<std::string>;

TEST(InstallOutputFilter, HidesHomebrewsAdviceBlockAndLogLines) {
    // The advice block starts at a "==> Next steps:" line, which may be indented. It runs on
    // through dash items, indented lines and blank lines, and ends at the first unindented line
    // that is not an item, which is shown.
    const Lines transcript = {
        "==> Installing Cask claude-code@latest",
        "  ==> Next steps:",
        "- Run these commands in your terminal to add Homebrew to your PATH:",
        "    echo >> /Users/ada/.zprofile",
        "",
        "- Run brew help to get started",
        "- Further documentation:",
        "    https://docs.brew.sh",
        "🍺  claude-code@latest was successfully installed!",
        "2026-12-12 17:20:01.123 installer[501:7788] PackageKit: Extracting",
        "2026-12-12 17:20:01 installer[501:7788] shown without fractions",
        "Warning: You are using macOS 13. We (and Apple) do not provide support for this old "
        "version.",
        "==> Next steps:",
        "- item",
        "Not indented, ends the block",
    };
    // Only the log line with fractional seconds is dropped; the one without them stays. The
    // warning is kept and followed by an added explanatory note.
    EXPECT_EQ(InstallOutputFilter::filter(transcript),
              (Lines{"==> Installing Cask claude-code@latest",
                     "🍺  claude-code@latest was successfully installed!",
                     "2026-12-12 17:20:01 installer[501:7788] shown without fractions",
                     "Warning: You are using macOS 13. We (and Apple) do not provide support for "
                     "this old version.",
                     "Note: that Homebrew message is about macOS 13 being an older version. It is "
                     "not an error — the install continues normally.",
                     "Not indented, ends the block"}));
}

// The hiding stops after 30 advice lines: of 35 items, items 30 to 34 are shown, five lines in
// all.
TEST(InstallOutputFilter, AtMostThirtyAdviceLinesAreHidden) {
    Lines transcript = {"==> Next steps:"};
    for (int i = 0; i < 35; ++i)
        transcript.push_back("- advice " + std::to_string(i));
    const Lines shown = InstallOutputFilter::filter(transcript);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.front(), "- advice 30");
}

TEST(InstallOutputFilter, IncrementalFilteringMatchesAFullPass) {
    const Lines pieces = {"a",
                          "==> Next steps:",
                          "- x",
                          "    y",
                          "b",
                          "2026-01-01 00:00:00.123 p[1:2] z",
                          "c do not provide support for this old version",
                          "==> Next steps:",
                          "",
                          "https://docs.brew.sh/Manpage",
                          "d"};
    // A single filter is reused across calls, and each call passes the whole transcript so far.
    InstallOutputFilter incremental;
    Lines transcript;
    // Each prefix is fed in turn, the way install output arrives line by line, and each result
    // must equal a fresh full pass over the same lines.
    for (const auto& line : pieces) {
        transcript.push_back(line);
        EXPECT_EQ(incremental.apply(transcript), InstallOutputFilter::filter(transcript)) << line;
    }
    // A different transcript starts over: a shorter one, and a longer one whose last line read
    // is the same but whose first line is not.
    EXPECT_EQ(incremental.apply({"fresh", "same"}), (Lines{"fresh", "same"}));
    EXPECT_EQ(incremental.apply({"other", "same", "next"}), (Lines{"other", "same", "next"}));
}

}  // namespace
}  // namespace kelvano
