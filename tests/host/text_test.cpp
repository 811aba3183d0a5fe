/*
 * Tests the text helpers. `splitLines` splits a whole string, and `LineSplitter` gives the same
 * lines from bytes fed in pieces, calling `feed` for each piece and then `finish`. The file also
 * checks UTF-8 validation with lossy decoding, whitespace trimming and shell quoting.
 */
#include "host/text.h"

#include <gtest/gtest.h>

namespace kelvano::text {
namespace {

using Lines = std::vector<std::string>;

TEST(Text, SplitLinesBreaksAtEveryLineBreakAndDropsEmptyPieces) {
    // Each pair is an input and its expected lines. Runs of breaks, such as "\r\n" or "\n\n",
    // leave no empty line, and spaces inside a line are kept.
    const std::pair<std::string, Lines> cases[] = {
        {"a\n\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\vc\fd", {"a", "b", "c", "d"}},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         {"a", "b", "c", "d"}},
        {"\n\n", {}},
        {"last without break", {"last without break"}},
        {"  spaced  \n", {"  spaced  "}},
        {"caf\xC3\xA9\n\xE2\x80\xA6", {"caf\xC3\xA9", "\xE2\x80\xA6"}},  // é, … are not breaks
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(splitLines(input), expected);
    }
}

TEST(Text, LineSplitterGivesTheSameLinesHoweverTheBytesArrive) {
    const std::string stream =
        "one\r\ntwo\xE2\x80\xA8three\xC2\x85"
        "four\n\nbad\xFF\xFEtail\xE2\x82";
    // The cut-short sequence at the very end is part of the last line, not a break.
    const Lines expected = {"one", "two", "three", "four",
                            "bad\xEF\xBF\xBD\xEF\xBF\xBDtail\xEF\xBF\xBD"};
    Lines whole;
    // `feed` appends the completed lines to the vector it is given, and `finish` adds the last
    // line, which has no break after it. Each of the two invalid bytes and the cut-short tail
    // becomes one replacement sequence.
    LineSplitter splitter;
    splitter.feed(stream, whole);
    splitter.finish(whole);
    EXPECT_EQ(whole, expected);

    // Chunks of 1, 2, 3 and 5 bytes cut "\r\n" and the multi-byte sequences across calls, so the
    // splitter must carry partial bytes from one `feed` to the next.
    for (size_t chunk : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(chunk);
        Lines pieces;
        LineSplitter bytewise;
        for (size_t i = 0; i < stream.size(); i += chunk)
            bytewise.feed(std::string_view(stream).substr(i, chunk), pieces);
        bytewise.finish(pieces);
        EXPECT_EQ(pieces, expected);
    }
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8("plain ascii that is longer than sixteen bytes"));
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x8D\xBA beer"));
    EXPECT_FALSE(isValidUtf8("\xFF"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));                   // a UTF-16 surrogate
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));                       // overlong
    EXPECT_FALSE(isValidUtf8("abc\xE2\x82"));                    // cut short
    // The two bytes of the cut-short sequence turn into a single replacement, not one for each
    // byte.
    EXPECT_EQ(decodeUtf8Lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // one maximal subpart, one U+FFFD
}

TEST(Text, TrimmingAndQuoting) {
    // Leading and trailing whitespace goes, including the multi-byte break at the end, while the
    // inner spaces stay.
    EXPECT_EQ(trimWhitespace(" \t\n 2.0.14 (Claude Code)\r\n\xE2\x80\xA8"), "2.0.14 (Claude Code)");
    EXPECT_EQ(trimWhitespace("\n\n"), "");
    // Only spaces and tabs are trimmed, so the final newline stays, and the space before it stays
    // too because the newline ends the trim.
    EXPECT_EQ(trimSpacesAndTabs("\t /opt/homebrew/bin/claude \n"), "/opt/homebrew/bin/claude \n");
    // The text is put in single quotes and each quote becomes `'\''`, so `$(...)` stays literal
    // text.
    EXPECT_EQ(shellQuoted("it's $(rm -rf ~)"), "'it'\\''s $(rm -rf ~)'");
    EXPECT_EQ(shellWord("/usr/bin/which"), "/usr/bin/which");
    // A word without spaces comes back as it is, and one containing a space is single-quoted.
    EXPECT_EQ(shellWord("/Volumes/My Mac/usr/bin/which"), "'/Volumes/My Mac/usr/bin/which'");
}

}  // namespace
}  // namespace kelvano::text
