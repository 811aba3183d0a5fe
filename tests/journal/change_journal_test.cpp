// The change journal: what a step's file system writes down, and putting one change back.
#include "journal/change_journal.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::writeFile;

class Journal : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    AppServices services = AppServices::live(mac.root());
    std::string data = mac.path("~/Library/Application Support/Kelvano");
    std::shared_ptr<ChangeJournal> journal =
        std::make_shared<ChangeJournal>(data, "kelvano-claude", services.fs->homeDirectory(),
                                        std::vector<std::string>{mac.path("~/Library/Caches")});
    std::string zprofile = mac.path("~/.zprofile");

    std::shared_ptr<FileSystemOperating> step(const std::string& name) {
        return JournalingFileSystem::forStep(services.fs, journal, name);
    }
    // The changes, without the marks of the steps' courses.
    std::vector<ChangeRecord> records() {
        std::vector<ChangeRecord> all;
        const auto contents = journal->read();
        for (const auto& entry : contents->entries)
            if (!entry.record.isMark())
                all.push_back(entry.record);
        return all;
    }
    std::string restore(int id) {
        const auto restored = restoreChange(services.fs, journal, id);
        return restored ? *restored : "refused: " + restored.error().message;
    }
};

TEST_F(Journal, AStepsChangesAreWrittenDownAndTheAppsOwnAreNot) {
    ASSERT_TRUE(mac.ok());
    writeFile(zprofile, "export A=1\n");
    {
        const auto fs = step("shell-config");
        ASSERT_TRUE(fs->writeTextAtomically(zprofile + ".bak", "export A=1\n"));
        ASSERT_TRUE(fs->writeTextAtomically(zprofile, "export A=1\nexport B=2\n"));
        ASSERT_TRUE(fs->writeTextAtomically(mac.path("~/.env"), "# keys\n", 0600));
        ASSERT_TRUE(fs->createDirectory(mac.path("~/.claude/skills/pdf")));
        ASSERT_TRUE(fs->writeTextAtomically(mac.path("~/.claude/skills/pdf/SKILL.md"), "pdf\n"));
        ASSERT_TRUE(fs->createDirectory(mac.path("~/Library/Caches/Kelvano/pkg")));
        ASSERT_TRUE(fs->writeTextAtomically(data + "/pending-events.json", "[]"));
    }  // the step ends: the folder it made is written down with what it holds
    const auto all = records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].file, "~/.zprofile");
    EXPECT_EQ(all[0].kind, "edited");
    EXPECT_EQ(all[0].step, "shell-config");
    EXPECT_EQ(all[0].before, sha256Hex("export A=1\n"));
    EXPECT_EQ(all[0].after, sha256Hex("export A=1\nexport B=2\n"));
    EXPECT_EQ(readFile(journal->expand(*all[0].backup)), "export A=1\n");
    EXPECT_EQ(all[1].kind, "created");
    EXPECT_EQ(all[1].file, "~/.env");
    EXPECT_FALSE(all[1].before.has_value());
    EXPECT_EQ(all[2].kind, "folder-created");
    EXPECT_EQ(all[2].file, "~/.claude");

    struct stat info {};
    ASSERT_EQ(::stat(journal->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A line that is not a record is skipped and reported, and the others still read.
    std::ofstream(journal->path(), std::ios::app) << "{not json\n";
    const auto contents = journal->read();
    EXPECT_EQ(contents->entries.size(), 6u) << "three changes and the step's three marks";
    EXPECT_EQ(contents->skippedLines, std::vector<int>{4});
}

// Whatever a path holds reads back as it was written.
TEST_F(Journal, RecordsReadBackAsWritten) {
    ASSERT_TRUE(mac.ok());
    for (const std::string file : {"~/a \"quoted\" \\ name\n", "~/caf\u00e9 ☕",
                                   "~/\x01"
                                   "bell"}) {
        ASSERT_TRUE(journal->append({.step = "s", .file = file, .kind = "created", .after = "x"}));
        const auto back = journal->read();
        EXPECT_EQ(back->entries.back().record.file, file);
        EXPECT_EQ(back->entries.back().record.after, "x");
        EXPECT_FALSE(back->entries.back().record.before.has_value());
    }
    // A name that is not UTF-8 never stops the change; it is written with a replacement.
    ASSERT_TRUE(journal->append({.step = "s", .file = "~/\xBE", .kind = "created"}));
    EXPECT_EQ(journal->read()->entries.back().record.file, "~/\uFFFD");
}

// A line that is not UTF-8 is not JSON, however much it looks like a record: it is skipped like
// any other line that is not one.
TEST_F(Journal, ALineThatIsNotUTF8IsNotARecord) {
    ASSERT_TRUE(mac.ok());
    ASSERT_TRUE(journal->append({.step = "s", .file = "~/a", .kind = "created"}));
    std::ofstream(journal->path(), std::ios::app)
        << R"({"time":"t","visit":"v","product":"kelvano-claude","step":"s","file":"~/)"
        << "\xBE"
        << R"(","kind":"created","after":null})"
        << "\n";
    const auto contents = journal->read();
    EXPECT_EQ(contents->entries.size(), 1u);
    EXPECT_EQ(contents->skippedLines, std::vector<int>{2});
}

TEST_F(Journal, RestorePutsBackOnlyWhatTheAppLeftAndIsItselfUndoable) {
    ASSERT_TRUE(mac.ok());
    ::symlink(".zprofile-real", zprofile.c_str());  // a link stays a link
    writeFile(mac.path("~/.zprofile-real"), "original\n");
    ::chmod(mac.path("~/.zprofile-real").c_str(), 0640);
    ASSERT_TRUE(step("shell-config")->writeTextAtomically(zprofile, "original\nfirst\n"));
    ASSERT_TRUE(step("java")->writeTextAtomically(zprofile, "original\nfirst\nsecond\n"));
    ASSERT_TRUE(step("notes")->writeTextAtomically(mac.path("~/AGENTS.md"), "notes\n"));

    EXPECT_EQ(restore(1), "refused: Change 2 changed ~/.zprofile after this one: undo it first.");
    // A hand edit after both: it is the edit that stands in the way, not change 2.
    const std::string appWrote = readFile(zprofile);
    writeFile(mac.path("~/.zprofile-real"), appWrote + "# mine\n");
    EXPECT_EQ(restore(1),
              "refused: ~/.zprofile has changed since the app wrote it, so it was left as it is.");
    writeFile(mac.path("~/.zprofile-real"), appWrote);
    EXPECT_EQ(restore(2), "Put back ~/.zprofile as it was before change 2.");
    EXPECT_EQ(restore(1), "Put back ~/.zprofile as it was before change 1.");
    EXPECT_EQ(readFile(zprofile), "original\n");
    EXPECT_TRUE(std::filesystem::is_symlink(zprofile));
    EXPECT_EQ(*services.fs->permissionsOf(zprofile), 0640u);
    // Each restore is a change of its own, and can be undone in turn.
    EXPECT_EQ(records().back().step, "restore 1");
    EXPECT_EQ(restore(5), "Put back ~/.zprofile as it was before change 5.");
    EXPECT_EQ(readFile(zprofile), "original\nfirst\n");

    // A created file goes only while unchanged.
    writeFile(mac.path("~/AGENTS.md"), "notes\nmine\n");
    EXPECT_EQ(restore(3),
              "refused: ~/AGENTS.md has changed since the app wrote it, so it was "
              "left as it is.");
    EXPECT_EQ(readFile(mac.path("~/AGENTS.md")), "notes\nmine\n");
    writeFile(mac.path("~/AGENTS.md"), "notes\n");
    EXPECT_EQ(restore(3), "Removed ~/AGENTS.md, which the app created.");
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/AGENTS.md")));
}

TEST_F(Journal, RestoreRefusesWhatItCannotTrustAndWritesNothing) {
    ASSERT_TRUE(mac.ok());
    writeFile(zprofile, "original\n");
    ASSERT_TRUE(step("shell-config")->writeTextAtomically(zprofile, "original\nadded\n"));
    const ChangeRecord edit = records().at(0);
    const std::string copy = journal->expand(*edit.backup);
    const auto journalBefore = readFile(journal->path());

    // The copy is not what the record says.
    writeFile(copy, "tampered\n");
    EXPECT_EQ(restore(1),
              "refused: The copy of ~/.zprofile from before change 1 isn't what the "
              "journal says it is, so it wasn't used.");
    // The copy is gone.
    std::filesystem::remove(copy);
    EXPECT_EQ(
        restore(1).rfind("refused: The copy of ~/.zprofile from before change 1 is missing", 0),
        0u);
    // A record of the other product.
    ChangeRecord foreign = edit;
    foreign.product = "brannock-java";
    std::ofstream(journal->path(), std::ios::app) << foreign.toJSON().dump() << "\n";
    EXPECT_EQ(restore(2).rfind("refused: Change 2 was made by brannock-java", 0), 0u);
    EXPECT_EQ(restore(9), "refused: There is no change 9 in the journal.");

    EXPECT_EQ(readFile(zprofile), "original\nadded\n");
    EXPECT_EQ(readFile(journal->path()),
              journalBefore + foreign.toJSON().dump() + "\n");  // nothing journaled either
}

// A record is only text in a file the user can edit: one that names a file outside the home folder,
// reaches it through `..` or a link, or names a copy outside the journal's folder, must not make
// restore remove or overwrite that file.
TEST_F(Journal, RestoreActsOnlyInsideTheHomeFolderOnTheJournalsOwnCopies) {
    const std::string outside = folder / "outside";
    const std::string secret = outside + "/secret";
    const std::string home = services.fs->homeDirectory();
    std::filesystem::create_directories(outside);
    writeFile(secret, "keep me\n");
    std::filesystem::create_directory_symlink(outside, home + "/linked");
    std::filesystem::create_symlink(secret, home + "/pointer");
    const std::string beside = std::filesystem::path(home).parent_path() / "beside";
    writeFile(beside, "keep me\n");
    writeFile(zprofile, "mine\n");
    ASSERT_TRUE(mac.ok());

    struct Case {
        std::string file;
        std::string kind;
        std::optional<std::string> backup;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {secret, "created", {}, "which is not in your home folder"},
        {"~/../beside", "created", {}, "which is not in your home folder"},
        {"~/.claude/../../beside", "created", {}, "which is not in your home folder"},
        {"~/linked/secret", "created", {}, "whose folder is a link that leads out of your home"},
        {"~/pointer", "created", {}, "which is a link that leads out of your home folder"},
        {std::string("~/..\0", 5), "created", {}, "which is not a name the app writes"},
        {"~/.zprofile", "edited", secret, "which is not one of the journal's copies"},
        {"~/.zprofile", "edited", journal->copiesFolder() + "/../../../../outside/secret",
         "which is not one of the journal's copies"},
    };
    std::filesystem::create_directories(data);
    std::ofstream lines(journal->path(), std::ios::app);
    for (const auto& each : cases) {
        ChangeRecord record{
            .time = "2026-12-13T04:10:00Z",
            .visit = "2026-12-13T04:00:00Z",
            .product = "kelvano-claude",
            .step = "forged",
            .file = each.file,
            .kind = each.kind,
            .backup = each.backup,
            .before = each.backup ? std::optional(sha256Hex("keep me\n")) : std::nullopt,
            .after = sha256Hex(each.backup ? "mine\n" : "keep me\n")};
        lines << record.toJSON().dump() << "\n";
    }
    lines.close();
    const auto journalBefore = readFile(journal->path());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const std::string said = restore(static_cast<int>(i) + 1);
        EXPECT_EQ(said.rfind("refused: Change " + std::to_string(i + 1) + " names ", 0), 0u)
            << said;
        EXPECT_NE(said.find(cases[i].refusal), std::string::npos) << said;
    }
    EXPECT_EQ(readFile(secret), "keep me\n");
    EXPECT_EQ(readFile(beside), "keep me\n");
    EXPECT_EQ(readFile(zprofile), "mine\n");
    EXPECT_EQ(readFile(journal->path()), journalBefore);
}

// Undoing the undo of a created file brings the file back with the mode it had when it went.
TEST_F(Journal, AFileBroughtBackGetsItsModeAgain) {
    ASSERT_TRUE(mac.ok());
    const std::string zshrc = mac.path("~/.zshrc");
    ASSERT_TRUE(step("shell-config")->writeTextAtomically(zshrc, "source ~/.env\n", 0644));
    ::chmod(zshrc.c_str(), 0755);
    EXPECT_EQ(restore(1), "Removed ~/.zshrc, which the app created.");
    EXPECT_EQ(records().back().mode, "0755");
    EXPECT_EQ(restore(2), "Put back ~/.zshrc as it was before change 2.");
    EXPECT_EQ(readFile(zshrc), "source ~/.env\n");
    EXPECT_EQ(*services.fs->permissionsOf(zshrc), 0755u);
}

// A writer keeps NAME.bak by removing the old one and writing the new. A NAME.bak the app did not
// make (the user's own `cp ~/.zshrc ~/.zshrc.bak`) is written down with a copy, and comes back;
// the app's own backups stay out of the journal.
TEST_F(Journal, AUsersOwnBackupIsNotLostToTheAppsBackup) {
    ASSERT_TRUE(mac.ok());
    const std::string zshrc = mac.path("~/.zshrc");
    writeFile(zshrc, "mine\n");
    writeFile(zshrc + ".bak", "my own backup\n");
    ::chmod((zshrc + ".bak").c_str(), 0640);
    const auto apply = [&](const std::string& name, const std::string& added) {
        const auto fs = step(name);
        const std::string before = readFile(zshrc);
        if (std::filesystem::exists(zshrc + ".bak")) {
            ASSERT_TRUE(fs->removeItem(zshrc + ".bak"));
        }
        ASSERT_TRUE(fs->writeTextAtomically(zshrc + ".bak", before));
        ASSERT_TRUE(fs->writeTextAtomically(zshrc, before + added));
    };
    apply("shell-config", "source ~/.env\n");
    const auto first = records();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].file, "~/.zshrc.bak");
    EXPECT_EQ(first[0].kind, "removed");
    EXPECT_EQ(first[1].file, "~/.zshrc.bak");
    EXPECT_EQ(first[1].kind, "created");
    EXPECT_EQ(first[2].file, "~/.zshrc");

    EXPECT_EQ(restore(2), "Removed ~/.zshrc.bak, which the app created.");
    EXPECT_EQ(restore(1), "Put back ~/.zshrc.bak as it was before change 1.");
    EXPECT_EQ(readFile(zshrc + ".bak"), "my own backup\n");
    EXPECT_EQ(*services.fs->permissionsOf(zshrc + ".bak"), 0640u);
    EXPECT_EQ(records().size(), 5u);  // each restore is a change of its own, to undo in turn

    // The app's own backup, replaced by the next run, is nobody's loss: only ~/.zshrc is recorded.
    std::filesystem::remove(zshrc + ".bak");
    const size_t known = records().size();
    apply("java", "export JAVA_HOME=/J\n");
    apply("java", "export A=1\n");
    const auto later = records();
    ASSERT_EQ(later.size(), known + 2);
    EXPECT_EQ(later[known].file, "~/.zshrc");
    EXPECT_EQ(later[known + 1].file, "~/.zshrc");
}

// On a full disk the journal can keep no copy of the user's own backup: it is left as it is, and
// the write that would replace it fails.
TEST_F(Journal, AUsersOwnBackupStaysWhenNoCopyOfItCanBeKept) {
    ASSERT_TRUE(mac.ok());
    const std::string zshrc = mac.path("~/.zshrc");
    writeFile(zshrc + ".bak", "my own backup\n");
    std::filesystem::create_directories(data);
    writeFile(journal->copiesFolder(), "a file where the copies go\n");
    const auto fs = step("shell-config");
    const auto removed = fs->removeItem(zshrc + ".bak");
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().message.find("~/.zshrc.bak, which the app didn't make"),
              std::string::npos)
        << removed.error().message;
    EXPECT_FALSE(fs->writeTextAtomically(zshrc + ".bak", "the app's\n"));
    EXPECT_EQ(readFile(zshrc + ".bak"), "my own backup\n");
}

TEST_F(Journal, AFolderTheAppCreatedGoesOnlyWhileItHoldsWhatWasPutThere) {
    ASSERT_TRUE(mac.ok());
    {
        const auto fs = step("skill:pdf");
        ASSERT_TRUE(fs->createDirectory(mac.path("~/.claude/skills/pdf")));
        ASSERT_TRUE(fs->writeTextAtomically(mac.path("~/.claude/skills/pdf/SKILL.md"), "pdf\n"));
    }
    writeFile(mac.path("~/.claude/skills/pdf/notes.md"), "mine\n");
    EXPECT_EQ(restore(1).rfind("refused: ~/.claude has changed since", 0), 0u);
    std::filesystem::remove(mac.path("~/.claude/skills/pdf/notes.md"));
    EXPECT_EQ(restore(1), "Removed ~/.claude, which the app created.");
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.claude")));
}

// A step stopped half-way is known as such: its start is written before its first change, and
// a folder it began to make before anything is put in it.
TEST_F(Journal, AStepStoppedHalfWayIsKnownByItsMarks) {
    ASSERT_TRUE(mac.ok());
    const std::string project = mac.path("~/Documents/coding-starter");
    {
        const auto fs = step("example:coding");
        ASSERT_TRUE(fs->createDirectory(project));
        ASSERT_TRUE(fs->writeTextAtomically(project + "/README.md", "start\n"));
        // A kill now: the records written so far are all the journal gets.
        const auto contents = journal->read();
        EXPECT_NE(contents->halfMadeFolder("~/Documents/coding-starter"), nullptr);
        EXPECT_EQ(contents->unsettledSteps("another visit").size(), 1u);
        EXPECT_TRUE(contents->unsettledSteps(journal->visit()).empty()) << "running still";
        EXPECT_TRUE(records().empty()) << "the folder is recorded whole when the step ends";
    }
    const auto contents = journal->read();
    EXPECT_EQ(contents->halfMadeFolder("~/Documents/coding-starter"), nullptr);
    EXPECT_TRUE(contents->unsettledSteps("another visit").empty());
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].kind, "folder-created");
    // A mark is not a change: the numbers `restore` takes count changes alone.
    EXPECT_EQ(restore(1), "Removed ~/Documents/coding-starter, which the app created.");
}

// A record cut short (a kill in the middle of its one write, or a write the disk cut short) stays
// a line of its own: the next record is whole, and a short write is taken back.
TEST_F(Journal, ACutShortRecordNeverTearsTheNextOne) {
    ASSERT_TRUE(mac.ok());
    ASSERT_TRUE(
        journal->append({.step = "s", .file = "~/.zshrc", .kind = "created", .after = "a"}));
    const std::string whole = readFile(journal->path());
    std::ofstream(journal->path(), std::ios::app) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(journal->read()->unfinishedLine, 2);
    ASSERT_TRUE(journal->append({.step = "s", .file = "~/.env", .kind = "created", .after = "b"}));
    auto contents = journal->read();
    EXPECT_FALSE(contents->unfinishedLine);
    EXPECT_EQ(contents->skippedLines, std::vector<int>{2});
    ASSERT_EQ(contents->entries.size(), 2u);
    EXPECT_EQ(contents->entries[1].record.file, "~/.env");

    // The file size limit cuts the next write short: the journal is left as it was.
    // In a child process, whose limit is its own; it says through a pipe how the append went (its
    // exit status is the sanitizers' to set when they find the test's threads unjoined).
    const std::string before = readFile(journal->path());
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 40, before.size() + 40};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto appended =
            journal->append({.step = "s", .file = "~/.gitconfig", .kind = "created", .after = "c"});
        const char answer = appended ? 'w' : 'f';
        (void)!::write(said[1], &answer, 1);
        ::_exit(0);
    }
    ::close(said[1]);
    char answer = 0;
    EXPECT_EQ(::read(said[0], &answer, 1), 1);
    ::close(said[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(answer, 'f') << "the short write is a failure";
    EXPECT_EQ(readFile(journal->path()), before);
}

// A change the journal couldn't record is said in the step's own transcript, not only in the log.
TEST_F(Journal, AChangeThatCouldNotBeRecordedIsSaidInTheTranscript) {
    ASSERT_TRUE(mac.ok());
    std::filesystem::create_directories(journal->path());  // a folder where the journal goes
    const auto fs = step("shell-config");
    ASSERT_TRUE(fs->writeTextAtomically(zprofile, "export A=1\n"));
    auto events =
        withUnrecordedChanges(Stream<StepEvent>::of({StepEvent::output("Configured ~/.zprofile"),
                                                     StepEvent::completed(0)}),
                              fs)
            .collect();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, "Configured ~/.zprofile");
    EXPECT_EQ(events[1].text.rfind("The journal couldn't record that ~/.zprofile was created (", 0),
              0u)
        << events[1].text;
    EXPECT_NE(events[1].text.find("so that change can't be undone from the app."),
              std::string::npos);
    EXPECT_EQ(events[2].kind, StepEvent::Kind::ended);
}

// A folder outside the home folder that the user chose for a step is recorded with its full path,
// and undoing there is allowed; the same path in a record of a step that chose nothing is not.
TEST_F(Journal, AChosenFolderOutsideTheHomeFolderIsRecordedAndOnlyItCanBeUndone) {
    ASSERT_TRUE(mac.ok());
    const std::string elsewhere = folder / "elsewhere";
    {
        // Chosen with a trailing slash, as a shell completes a folder's name.
        const auto fs = JournalingFileSystem::forStep(services.fs, journal, "example:coding",
                                                      {elsewhere + "/"});
        ASSERT_TRUE(fs->createDirectory(elsewhere));
        ASSERT_TRUE(fs->writeTextAtomically(elsewhere + "/CLAUDE.md", "notes\n"));
    }
    auto all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].file, elsewhere);
    EXPECT_EQ(all[0].kind, "folder-created");
    // The same change as another step's, which chose no folder: refused.
    ChangeRecord forged = all[0];
    forged.step = "forged";
    std::ofstream(journal->path(), std::ios::app) << forged.toJSON().dump() << "\n";
    EXPECT_EQ(restore(2).rfind(
                  "refused: Change 2 names " + elsewhere + ", which is not in your home folder", 0),
              0u)
        << restore(2);
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/CLAUDE.md"));
    // A mark naming a folder that holds the home folder, or isn't the user's, allows nothing.
    ChangeRecord mark{.time = all[0].time,
                      .visit = all[0].visit,
                      .product = all[0].product,
                      .step = "forged",
                      .file = folder.path(),  // it holds the home folder too
                      .kind = "folder-chosen"};
    std::ofstream(journal->path(), std::ios::app) << mark.toJSON().dump() << "\n";
    std::ofstream(journal->path(), std::ios::app) << forged.toJSON().dump() << "\n";
    EXPECT_NE(restore(3).find("which is not in a folder of yours that the app was asked to change"),
              std::string::npos)
        << restore(3);

    EXPECT_EQ(restore(1), "Removed " + elsewhere + ", which the app created.");
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    // The restore is journaled in turn, with its full path.
    EXPECT_EQ(records().back().step, "restore 1");
    EXPECT_EQ(records().back().file, elsewhere);
    EXPECT_EQ(records().back().kind, "folder-removed");
}

// A link put in place of the file's folder after restore checked it is not followed: the write
// is made from the home folder one folder at a time, never through a link, and is refused.
TEST_F(Journal, ALinkPlantedAfterTheChecksIsNotFollowed) {
    ASSERT_TRUE(mac.ok());
    const std::string tool = mac.path("~/.config/tool");
    std::filesystem::create_directories(tool);
    writeFile(tool + "/settings", "mine\n");
    ASSERT_TRUE(step("s")->writeTextAtomically(tool + "/settings", "mine\nadded\n"));
    const std::string outside = folder / "outside";
    std::filesystem::create_directories(outside);
    writeFile(outside + "/settings", "mine\nadded\n");
    // Restore reads its copy after the checks and before the write: the link comes then.
    const auto planting = std::make_shared<testing::FaultyFileSystem>(services.fs);
    planting->beforeReading(journal->copiesFolder(), [&] {
        std::filesystem::rename(tool, tool + "-moved");
        std::filesystem::create_directory_symlink(outside, tool);
    });
    const auto restored = restoreChange(planting, journal, 1);
    ASSERT_FALSE(restored) << *restored;
    EXPECT_EQ(restored.error().message.rfind("Couldn't write ~/.config/tool/settings: ", 0), 0u)
        << restored.error().message;
    EXPECT_EQ(readFile(outside + "/settings"), "mine\nadded\n");
}

}  // namespace
}  // namespace kelvano
