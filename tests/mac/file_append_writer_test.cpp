/*
 * Tests for FileAppendWriter, which appends a headed block of shell lines to a profile file
 * through a file system object. In every successful case shown, an append first copies the current
 * text (empty if the file is missing) to a ".bak" beside it and then writes the target. The tests
 * pin down several behaviours: the blank-line separator, the "already set" check that counts a
 * line only where zsh would run it, added lines taking the file's own line ends, a single backup
 * generation, dated headers, previews that write nothing, the JAVA_HOME preview, error texts, and
 * what each injected disk fault leaves behind.
 */
#include "mac/file_append_writer.h"

#include <errno.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

// Returns a fixed noon local time point, used as the dated writer's clock so its header text is
// predictable; tm_year counts from 1900 and tm_mon from zero.
std::chrono::system_clock::time_point march14() {
    std::tm date{};
    date.tm_year = 2026 - 1900;
    date.tm_mon = 2;
    date.tm_mday = 14;
    date.tm_hour = 12;
    // mktime reads the fields as local time and fills in the rest, so from_time_t gets a plain
    // time_t.
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

// Each test gets a fresh temporary folder; the LiveFileSystem takes that folder for both of its
// roots, and the writer aims at .zprofile inside it with an undated marker.
class AppendWriter : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::shared_ptr<LiveFileSystem> fs =
        std::make_shared<LiveFileSystem>(folder.path(), folder.path());
    std::string target = folder / ".zprofile";
    // Declared after target and fs because members are initialised in declaration order, and the
    // writer needs both already built.
    FileAppendWriter writer{target, fs, ShellMarker{"Kelvano", false}};
};

// Exactly one blank line ends up between old text and header: "a" gets "\n\n", "a\n" gets "\n",
// "a\n\n" gets nothing, and a missing or empty file gets no separator at all.
TEST_F(AppendWriter, SeparatorAndBackupByteForByte) {
    const struct {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"missing file", std::nullopt, "# Kelvano — T\nLINE\n"},
        {"empty file", "", "# Kelvano — T\nLINE\n"},
        {"no final line feed", "a", "a\n\n# Kelvano — T\nLINE\n"},
        {"one line feed", "a\n", "a\n\n# Kelvano — T\nLINE\n"},
        {"two line feeds", "a\n\n", "a\n\n# Kelvano — T\nLINE\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both files go so each case starts clean; removing a path that is not there only returns
        // false.
        std::filesystem::remove(target);
        std::filesystem::remove(target + ".bak");
        if (testCase.before)
            testing::writeFile(target, *testCase.before);
        // The needle never occurs in the old text, so every case writes the block.
        const auto preview = writer.append("LINE", "T", "NEEDLE");
        ASSERT_TRUE(preview.ok()) << preview.error().description();
        // Only the missing-file case counts as created; an existing empty file does not.
        EXPECT_EQ(preview->wasCreated, !testCase.before.has_value());
        EXPECT_EQ(preview->linesAdded, (std::vector<std::string>{"# Kelvano — T", "LINE"}));
        EXPECT_EQ(testing::readFile(target), testCase.after);
        // A created file gets an empty backup beside it.
        EXPECT_TRUE(std::filesystem::exists(target + ".bak"));
        // The backup holds the text as it was before this append, so a created file's backup is
        // empty.
        EXPECT_EQ(testing::readFile(target + ".bak"), testCase.before.value_or(""));
    }
}

// A line is there only where zsh runs it: not in a comment, not after a `#` that starts a word,
// not in a here-document.
TEST_F(AppendWriter, ALineCountsOnlyWhereZshRunsIt) {
    // Each case is a whole file's text and whether the needle counts there. "export X=1 # NEEDLE"
    // is out because the `#` starts a word, while the `#` inside "a # b" is quoted. "true;#NEEDLE"
    // is out because `;` ends a word. "# note\rNEEDLE" is out because a CR ends no line. A `<<-`
    // document may end at a tab-indented EOF, and `<<<` is a here-string, not a document.
    const struct {
        const char* text;
        bool there;
    } cases[] = {
        {"NEEDLE\n", true},
        {"  export X=1; NEEDLE  # set\n", true},
        {"echo \"a # b\" NEEDLE\n", true},
        {"NEEDLE\r\n", true},
        {"# NEEDLE only in a comment\n", false},
        {"#NEEDLE\n", false},
        {"export X=1 # NEEDLE\n", false},
        {"cat <<EOF\nNEEDLE\nEOF\n", false},
        {"cat <<-'EOF' > f\n\tNEEDLE\n\tEOF\nNEEDLE\n", true},
        // A document that never ends is taken for none: a misread `<<` must not hide the rest.
        {"cat <<EOF\nNEEDLE\n", true},
        {"grep x <<< NEEDLE\n", true},
        {"cat <<-EOF\n\tNEEDLE\n\tEOF\n", false},
        // A `<<` in quotes or arithmetic starts no document, nor does one that never ends.
        {"echo \"<< Welcome >>\"\nNEEDLE\n", true},
        {"alias x='a << b'\nNEEDLE\n", true},
        {"export N=$((1 << 4))\nNEEDLE\n", true},
        {"true;#NEEDLE\n", false},
        {"# note\rNEEDLE\n", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        // The writer's own check gives the same answer, as the appends below show.
        EXPECT_EQ(textContainsUncommentedLine(each.text, "NEEDLE"), each.there);
    }
    // Apply and check agree: a commented-out line gets the block written.
    testing::writeFile(target, "# NEEDLE only in a comment\n");
    // Only a commented-out needle is present, so it does not count and the block is appended.
    const auto preview = writer.append("LINE", "T", "NEEDLE");
    ASSERT_TRUE(preview.ok());
    EXPECT_FALSE(preview->alreadySet);
    // Still false: the appended block adds "LINE", not the needle.
    EXPECT_FALSE(writer.containsUncommentedLine({"NEEDLE"}));
    testing::writeFile(target, "NEEDLE\n");
    // An uncommented needle now makes append report the setting as already there.
    EXPECT_TRUE(writer.append("LINE", "T", "NEEDLE")->alreadySet);
}

// A file with CRLF line ends gets its added lines with CRLF too; zsh takes a CR for part of the
// line, so each added line ends in a comment that holds it.
TEST_F(AppendWriter, AddedLinesEndAsTheFilesDo) {
    testing::writeFile(target, "export A=1\r\nexport B=2\r\n");
    ASSERT_TRUE(writer.append("LINE", "T", "NEEDLE"));
    const std::string written = testing::readFile(target);
    // rfind at position 0 tests for a prefix: the old text stays unchanged, then a lone "#" line
    // takes the blank separator's place so its CR sits in a comment.
    EXPECT_EQ(written.rfind("export A=1\r\nexport B=2\r\n#\r\n# ", 0), 0u) << written;
    EXPECT_TRUE(written.ends_with("\r\nLINE #\r\n")) << written;
    // "a\r\nb" ends without a line end; its CRLF style is still detected, so b gets "\r\n" before
    // the "#" separator.
    EXPECT_EQ(composeAppended("a\r\nb", {"X"}), "a\r\nb\r\n#\r\nX #\r\n");
    // An LF file gets plain "\n" lines with no trailing comment markers.
    EXPECT_EQ(composeAppended("a\nb\n", {"X"}), "a\nb\n\nX\n");
    // Counts LF bytes not preceded by CR; zero means every line in the written file, old or new,
    // ends in CRLF.
    size_t bare = 0;
    for (size_t at = 0; at < written.size(); ++at)
        bare += written[at] == '\n' && (at == 0 || written[at - 1] != '\r');
    EXPECT_EQ(bare, 0u) << written;
}

// Each append overwrites the one ".bak": after the second append it holds the text left by the
// first, and the original "first\n" is gone.
TEST_F(AppendWriter, OneBackupGeneration) {
    testing::writeFile(target, "first\n");
    ASSERT_TRUE(writer.append("one", "A", "one").ok());
    ASSERT_TRUE(writer.append("two", "B", "two").ok());
    EXPECT_EQ(testing::readFile(target + ".bak"), "first\n\n# Kelvano — A\none\n");
    EXPECT_EQ(testing::readFile(target), "first\n\n# Kelvano — A\none\n\n# Kelvano — B\ntwo\n");
}

TEST_F(AppendWriter, DatedHeaderAndPreviewWithoutATest) {
    // The true flag in the marker, together with the clock function, puts a date before the name
    // in each header.
    FileAppendWriter dated{target, fs, ShellMarker{"Brannock", true}, march14};
    EXPECT_EQ(headerLine("Java configuration", march14(), dated.marker),
              "# 2026-03-14 Brannock — Java configuration");
    testing::writeFile(target, "x");
    // A preview takes the lines and a title but no needle, so alreadySet stays false; "x" lacks a
    // final line feed and gets "\n\n".
    const auto preview = dated.preview({"a", "b"}, "Follow-up");
    ASSERT_TRUE(preview.ok());
    EXPECT_FALSE(preview->alreadySet);
    EXPECT_EQ(preview->proposedContents, "x\n\n# 2026-03-14 Brannock — Follow-up\na\nb\n");
    EXPECT_EQ(testing::readFile(target), "x");  // a preview writes nothing
}

// ZprofileWriter wraps the fixture's writer. The cases show the check looks for an uncommented
// export of JAVA_HOME, leading whitespace allowed. A line that only uses $JAVA_HOME does not
// count.
TEST_F(AppendWriter, JavaHomePreview) {
    const ZprofileWriter zprofile{writer};
    const struct {
        const char* contents;
        bool alreadySet;
    } cases[] = {
        {"# export JAVA_HOME=/old\n", false},
        {"\t export JAVA_HOME=/anything\n", true},
        {"export PATH=$JAVA_HOME/bin:$PATH\n", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.contents);
        testing::writeFile(target, testCase.contents);
        const auto preview = zprofile.previewJavaHome(true);
        ASSERT_TRUE(preview.ok());
        EXPECT_EQ(preview->alreadySet, testCase.alreadySet);
    }
    testing::writeFile(target, "");
    // An empty file gets no separator: the header comes first, then the two export lines.
    const auto preview = zprofile.previewJavaHome(true);
    EXPECT_EQ(preview->proposedContents,
              "# Kelvano — Java configuration\nexport JAVA_HOME=$(/usr/libexec/java_home)\n"
              "export PATH=\"$JAVA_HOME/bin:$PATH\"\n");
    // With false, two lines are still proposed.
    EXPECT_EQ(zprofile.previewJavaHome(false)->linesAdded.size(), 2u);
}

// The description is a prefix chosen by the kind, then the Error's message; the errno value does
// not appear in the text.
TEST_F(AppendWriter, WriteErrorTexts) {
    EXPECT_EQ((WriteError{WriteError::Kind::backupFailed, Error{"Permission denied", EACCES}})
                  .description(),
              "Couldn't write backup file: Permission denied");
    EXPECT_EQ((WriteError{WriteError::Kind::writeFailed, Error{"Disk full", ENOSPC}}).description(),
              "Couldn't write file: Disk full");
}

// Disk faults at each step of an append, for any user: the file always keeps its old text, and
// a failure after the backup leaves the backup in place.
TEST(AppendWriterFaults, EachFailedStepLeavesTheFileAsItWas) {
    using Op = testing::FaultyFileSystem::Operation;
    // One injected fault: which operation fails, on which of its calls, and with what errno, plus
    // the text and backup state expected afterwards.
    struct Case {
        Op operation;
        int nth;  // the backup's atomic write comes first, then the file's
        int error;
        std::string description;
        bool backupWritten;
    };
    // Counts are per operation, so write 2 is the target's write after the backup's succeeded. A
    // failed read comes before any write, so its text has no prefix and no backup exists.
    const Case cases[] = {
        {Op::write, 1, ENOSPC, "Couldn't write backup file: No space left on device", false},
        {Op::rename, 1, EIO, "Couldn't write backup file: Input/output error", false},
        {Op::write, 2, ENOSPC, "Couldn't write file: No space left on device", true},
        {Op::fsync, 2, EIO, "Couldn't write file: Input/output error", true},
        {Op::rename, 2, EACCES, "Couldn't write file: Permission denied", true},
        {Op::read, 1, EIO, "Input/output error", false},
    };
    // Each case gets its own folder and FaultyFileSystem, so operation counts start from zero.
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const std::string target = folder / ".zprofile";
        testing::writeFile(target, "export A=1\n");
        auto fs = std::make_shared<testing::FaultyFileSystem>(
            std::make_shared<LiveFileSystem>(folder.path(), folder.path()));
        // Only the nth call of that operation fails; later calls pass, which lets the retry at the
        // end succeed.
        fs->failNth(c.operation, c.nth, c.error);
        const FileAppendWriter writer{target, fs, ShellMarker{"Kelvano", false}};
        // "B=2" is not in "export A=1\n", so the append goes on to the backup and the write.
        const auto done = writer.append("export B=2", "B", "B=2");
        ASSERT_FALSE(done.ok()) << c.description;
        EXPECT_EQ(done.error().description(), c.description);
        // Whatever step failed, the target keeps its old text.
        EXPECT_EQ(testing::readFile(target), "export A=1\n") << c.description;
        EXPECT_EQ(std::filesystem::exists(target + ".bak"), c.backupWritten) << c.description;
        if (c.backupWritten) {
            EXPECT_EQ(testing::readFile(target + ".bak"), "export A=1\n");
        }
        // Once the disk is well again, the same append goes through.
        EXPECT_TRUE(writer.append("export B=2", "B", "B=2").ok()) << c.description;
    }
}

}  // namespace
}  // namespace kelvano
