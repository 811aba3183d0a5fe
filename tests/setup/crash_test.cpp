// Kills a process in the middle of configuring the shell files, hundreds of times, and checks
// that each file is always either its old or its new content.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <random>
#include <set>
#include <thread>

#include "journal/change_journal.h"
#include "setup/shell_configurator.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

extern char** environ;

namespace kelvano {
namespace {

TEST(CrashSafety, KilledMidWriteLeavesEveryFileWhole) {
    testing::TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    const std::string home = mac.root().home();
    const std::string zprofile = "export EDITOR=vim\n";
    const std::string zshrc = "alias ll='ls -l'\n";
    testing::writeFile(home + "/.zprofile", zprofile);
    testing::writeFile(home + "/.zshrc", zshrc);

    // What the files hold once configured, taken from one run in this process.
    auto fs = std::make_shared<LiveFileSystem>(home, home);
    const ShellConfigurator configurator{fs, ShellMarker{"Kelvano", false}};
    ASSERT_TRUE(configurator.configure().success);
    const std::string configuredZprofile = testing::readFile(home + "/.zprofile");
    const std::string configuredZshrc = testing::readFile(home + "/.zshrc");
    ASSERT_NE(configuredZprofile, zprofile);
    testing::writeFile(home + "/.zprofile", zprofile);
    testing::writeFile(home + "/.zshrc", zshrc);
    std::filesystem::remove(home + "/.env");
    // The backups of a run the journal did not see would be someone else's to it.
    for (const char* backup : {"/.zprofile.bak", "/.zshrc.bak", "/.env.bak"})
        std::filesystem::remove(home + backup);

    const auto oneOf = [](const std::string& path,
                          std::initializer_list<std::optional<std::string>> allowed) {
        const bool present = std::filesystem::exists(path);
        const std::string contents = present ? testing::readFile(path) : std::string();
        for (const auto& candidate : allowed) {
            if (candidate ? (present && contents == *candidate) : !present)
                return true;
        }
        ADD_FAILURE() << path << " holds " << (present ? "\"" + contents + "\"" : "nothing");
        return false;
    };

    // What the journal may say a change left: the contents one configuration writes, step by step.
    std::set<std::string> written;
    {
        const auto scratch = std::make_shared<ChangeJournal>(folder / "scratch", "kelvano", home);
        const ShellConfigurator journaled{
            JournalingFileSystem::forStep(fs, scratch, "shell-config"),
            ShellMarker{"Kelvano", false}};
        ASSERT_TRUE(journaled.configure().success);
        const auto contents = scratch->read();
        for (const auto& entry : contents->entries)
            if (!entry.record.isMark())
                written.insert(*entry.record.after);
        ASSERT_FALSE(written.empty());
    }
    testing::writeFile(home + "/.zprofile", zprofile);
    testing::writeFile(home + "/.zshrc", zshrc);
    std::filesystem::remove(home + "/.env");
    // The backups of a run the journal did not see would be someone else's to it.
    for (const char* backup : {"/.zprofile.bak", "/.zshrc.bak", "/.env.bak"})
        std::filesystem::remove(home + backup);
    ChangeJournal journal(home + "/Library/Application Support/Kelvano", "kelvano", home);
    // Every line is a whole record, made after its write: what it says was written is one of
    // those contents, and the copy of what it replaced is there. Only the last line may be cut
    // short (the kill came in the middle of its one write), and then it is read as unfinished,
    // never glued to the next.
    const auto journalTrue = [&] {
        const auto contents = journal.read();
        if (!contents || !contents->skippedLines.empty())
            return false;
        for (const auto& entry : contents->entries) {
            const auto& record = entry.record;
            if (record.isMark())
                continue;
            if (!record.after || !written.count(*record.after))
                return false;
            if (record.before &&
                sha256Hex(testing::readFile(journal.expand(*record.backup))) != *record.before)
                return false;
        }
        return true;
    };

    size_t records = 0;
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay(0, 20'000);  // microseconds
    const int kills = 300;
    int leftoverTemporaries = 0;
    int unfinished = 0;
    char* argv[] = {const_cast<char*>(KELVANO_CONFIGURE_LOOP), const_cast<char*>(home.c_str()),
                    const_cast<char*>(zprofile.c_str()), const_cast<char*>(zshrc.c_str()), nullptr};
    for (int round = 0; round < kills; ++round) {
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        // Now and then a longer run, so that even a slow build (the sanitizers) gets as far as
        // journaling a change before it is killed.
        std::this_thread::sleep_for(
            std::chrono::microseconds(round % 30 == 29 ? 1'000'000 : delay(random)));
        ::kill(pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the loop ended on its own in round " << round;

        bool whole = oneOf(home + "/.zprofile", {zprofile, configuredZprofile}) &&
                     oneOf(home + "/.zshrc", {zshrc, configuredZshrc}) &&
                     oneOf(home + "/.env", {std::nullopt, std::string(kEnvTemplate)}) &&
                     oneOf(home + "/.zprofile.bak", {std::nullopt, zprofile}) &&
                     oneOf(home + "/.zshrc.bak", {std::nullopt, zshrc});
        ASSERT_TRUE(whole) << "after round " << round;
        ASSERT_TRUE(journalTrue()) << "after round " << round << "\n"
                                   << testing::readFile(journal.path());
        // A cut-short record is whole again as a line of its own: the next record after it reads.
        if (journal.read()->unfinishedLine) {
            ++unfinished;
            ASSERT_TRUE(journal.append({.step = "after", .file = "~/x", .kind = "created"}));
            const auto after = journal.read();
            ASSERT_TRUE(after && !after->unfinishedLine && after->skippedLines.size() == 1 &&
                        after->entries.back().record.step == "after")
                << "after round " << round << "\n"
                << testing::readFile(journal.path());
        }
        // Each round starts a fresh journal, so each check reads only its own round's records.
        const auto contents = journal.read();
        for (const auto& entry : contents->entries)
            records += !entry.record.isMark() && entry.record.step != "after";
        std::filesystem::remove(journal.path());
        if (std::filesystem::exists(home + "/.env")) {
            struct stat info;
            ::stat((home + "/.env").c_str(), &info);
            ASSERT_EQ(info.st_mode & 0777, 0600u) << "after round " << round;
        }
        for (const auto& entry : std::filesystem::directory_iterator(home)) {
            if (entry.path().filename().string().find(LiveFileSystem::temporarySuffix) !=
                std::string::npos)
                ++leftoverTemporaries;
        }
    }
    // Left-over temporaries carry the writer's suffix, and the next write of the same file
    // removes them.
    testing::writeFile(home + "/.zprofile", zprofile);
    testing::writeFile(home + "/.zshrc", zshrc);
    std::filesystem::remove(home + "/.env");
    // The backups of a run the journal did not see would be someone else's to it.
    for (const char* backup : {"/.zprofile.bak", "/.zshrc.bak", "/.env.bak"})
        std::filesystem::remove(home + backup);
    ASSERT_TRUE(configurator.configure().success);
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find(LiveFileSystem::temporarySuffix),
                  std::string::npos)
            << entry.path();
    EXPECT_GT(records, 0u);
    RecordProperty("kills", kills);
    RecordProperty("leftover_temporaries_seen", leftoverTemporaries);
    std::printf(
        "[ crash    ] %d kills, every file whole each time; %d left-over temporary files seen "
        "and removed by the next write; %zu journal records, each true; %d cut short, each "
        "followed by a whole record\n",
        kills, leftoverTemporaries, records, unfinished);
}

}  // namespace
}  // namespace kelvano
