/*
 * Tests for the Homebrew side of the program. They cover BrewRunner running brew inside a
 * SimulatedMac whose answers to commands each test sets, the PrivilegedExecutor's private folder
 * of sudo and askpass scripts, and how the askpass script passes its prompt and title. They also
 * cover HomebrewInstaller, which downloads the install script from a loopback HTTP server, runs it
 * and registers shellenv in ~/.zprofile. Install streams are collected into StreamEvent lists
 * whose last event is completed with an exit code, or canceled.
 */
#include "mac/homebrew.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "host/app_services.h"
#include "simulated/loopback_http_server.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/stream_events.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

using testing::outputs;
using testing::saw;

// The SimulatedMac lives under the test folder and AppServices::live is rooted at its root; member
// order makes each exist before the next uses it.
class Brew : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    AppServices services = AppServices::live(mac.root());

    void SetUp() override {
        // Each test starts with brew installed in the simulated Mac.
        mac.installHomebrew();
        ASSERT_TRUE(mac.ok());
    }
    // Built fresh on each call from the shared file system, a display name and the test folder.
    PrivilegedExecutor executor() const {
        return {services.fs, "Kelvano for Claude Code", folder.path()};
    }
    // The final argument is left empty here; the package installer tests pass a Temurin package
    // fallback in that place.
    BrewRunner runner() const {
        return BrewRunner{mac.path("/opt/homebrew/bin/brew"),
                          services.processRunner,
                          services.fs,
                          executor(),
                          mac.root(),
                          {}};
    }
};

TEST_F(Brew, PlainInstall) {
    const auto events = runner().install("gh", false).collect();
    EXPECT_EQ(events.back(), StreamEvent::completed(0));
    EXPECT_TRUE(std::filesystem::exists(mac.path("/opt/homebrew/bin/gh")));

    // setAnswer takes the command, exit code, stdout and stderr for the simulated Mac to give
    // back.
    mac.setAnswer("brew install nope", 1, "",
                  "Error: No available formula with the name \"nope\".\n");
    const auto failed = runner().install("nope", false).collect();
    // brew's stderr line comes through as an output event, then completed carries brew's own exit
    // code.
    EXPECT_EQ(
        failed,
        (std::vector{StreamEvent::output("Error: No available formula with the name \"nope\"."),
                     StreamEvent::completed(1)}));

    BrewRunner missing = runner();
    // A brew path that does not exist cannot start: the reason arrives as one output line and the
    // exit code is -1.
    missing.brewPath = folder / "no/brew";
    EXPECT_EQ(missing.install("gh", false).collect(),
              (std::vector{StreamEvent::output("Failed to start brew: No such file or directory"),
                           StreamEvent::completed(-1)}));
}

TEST_F(Brew, AlreadyInstalledButTheJDKIsMissingReinstalls) {
    // brew exits 0 but the JDK folder is absent. The retried reinstall has no set answer, so the
    // simulated Mac's own handling runs, and the JDK is present afterwards.
    mac.setAnswer("brew install --cask temurin@21", 0,
                  "Warning: Not upgrading temurin@21, the latest version is already installed\n");
    const auto events = runner().installTemurin("temurin@21", "Set up Claude Code").collect();
    EXPECT_TRUE(saw(events,
                    "Homebrew reports temurin@21 is already installed, but the JDK is missing from "
                    "/Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall --cask "
                    "temurin@21`…"));
    EXPECT_EQ(events.back(), StreamEvent::completed(0));
    EXPECT_TRUE(runner().temurinJDKPresent("temurin@21"));
}

TEST_F(Brew, LeftoverFileGetsOneForcedRetry) {
    // The first failure names an App already in place, which earns one retry with --force.
    mac.setAnswer("brew install --cask zed", 1, "",
                  "Error: It seems there is already an App at '/Applications/Zed.app'.\n");
    // The forced attempt fails with the same phrase in capitals; there is no second retry, and
    // brew's exit code 1 ends the stream.
    mac.setAnswer("brew install --cask --force zed", 1, "",
                  "Error: IT SEEMS THERE IS ALREADY an App.\n");
    const auto events = runner().installTemurin("zed", "Set up Claude Code").collect();
    EXPECT_TRUE(saw(events,
                    "A leftover file is blocking the install. Retrying with `brew install "
                    "--cask --force zed`…"));
    EXPECT_EQ(events.back(), StreamEvent::completed(1));
    const auto lines = outputs(events);
    // Two empty lines are what one retry announcement brings, so this count shows the retry was
    // announced once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("")), 2);  // one announcement
}

// The same sudo text gives a fallback message for a temurin cask but a cancel for another cask. A
// user-cancelled osascript (-128) is also a cancel.
TEST_F(Brew, SudoWithoutTheWrapperAndCancelledPasswords) {
    const std::string bypass =
        "sudo: a terminal is required to read the password\nsudo: a password is required\n";
    // With no fallback given to this runner, the fallback is announced and the stream still ends
    // with exit 1.
    mac.setAnswer("brew install --cask temurin", 1, "", bypass);
    const auto temurin = runner().installTemurin("temurin", "Set up Claude Code").collect();
    EXPECT_TRUE(
        saw(temurin, "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"));
    EXPECT_EQ(temurin.back(), StreamEvent::completed(1));

    mac.setAnswer("brew install --cask warp", 1, "", bypass);
    EXPECT_EQ(runner().installTemurin("warp", "Set up Claude Code").collect().back(),
              StreamEvent::canceled());

    mac.setAnswer("brew install --cask claude", 1, "",
                  "0:46: execution error: User canceled. (-128)\n");
    EXPECT_EQ(runner().installTemurin("claude", "Set up Claude Code").collect().back(),
              StreamEvent::canceled());
}

// Stopping the stream ends brew's whole process group, and kills it when it ignores SIGTERM.
TEST_F(Brew, StoppingTheStreamEndsBrewsProcessGroup) {
    // brew runs for 60 seconds and ignores SIGTERM.
    mac.setAnswer("brew install --cask slow", 0, "", "", 60.0)
        .ignoreTerminate("brew install --cask slow");
    auto stream = runner().installTemurin("slow", "Set up Claude Code");
    const std::string brew = mac.path("/opt/homebrew/bin/brew") + " install --cask slow";
    std::vector<int> groups;
    // Polls for up to five seconds (500 × 10 ms) until brew's process group appears.
    for (int i = 0; i < 500 && groups.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        groups = testing::groupsOfProcessesRunning(brew);
    }
    ASSERT_FALSE(groups.empty());
    // Once brew waits in its `sleep`, it has set itself to ignore SIGTERM.
    const auto sleeping = [&] {
        const auto sleeps = testing::groupsOfProcessesRunning("sleep ");
        return std::find(sleeps.begin(), sleeps.end(), groups.front()) != sleeps.end();
    };
    for (int i = 0; i < 500 && !sleeping(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sleeping());
    stream.cancel();
    // After cancel, the stream yields no further events.
    EXPECT_EQ(stream.next(), std::nullopt);
    // It ignores SIGTERM, so it lives until the SIGKILL that follows a stop's short grace.
    EXPECT_FALSE(testing::groupEnds(groups.front(), std::chrono::milliseconds(200)));
    // The five seconds past stopGrace leave room for the SIGKILL on a loaded machine.
    EXPECT_TRUE(
        testing::groupEnds(groups.front(), LiveProcessRunner::stopGrace + std::chrono::seconds(5)));
}

TEST_F(Brew, PrivilegedExecutorFolderAndScripts) {
    // The prompt holds quotes and a backslash that the scripts must carry unchanged.
    auto prepared = executor().prepare("Type \"your\" password \\ please");
    ASSERT_TRUE(prepared.ok());
    struct stat info;
    ASSERT_EQ(::stat(prepared->folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // `sudo -A` makes sudo ask through SUDO_ASKPASS instead of a terminal, so brew's sudo calls
    // reach the dialog.
    EXPECT_EQ(testing::readFile(prepared->folder + "/sudo"),
              "#!/bin/bash\nexec /usr/bin/sudo -A \"$@\"");
    ::stat((prepared->folder + "/sudo").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(prepared->additions.at("SUDO_ASKPASS"), prepared->folder + "/askpass.sh");
    // The private folder comes first in PATH, so a plain `sudo` run by brew finds the wrapper
    // before /usr/bin/sudo.
    EXPECT_EQ(prepared->additions.at("PATH").rfind(prepared->folder + ":", 0), 0u);
    // owner is shared among copies; dropping the last one removes the folder.
    prepared->owner.reset();  // the last copy goes: so do the folder and its scripts
    EXPECT_FALSE(std::filesystem::exists(prepared->folder));
}

// The password dialog's prompt and title reach osascript as arguments, verbatim: quotes,
// backslashes, `$(…)` and backticks in them are never run by bash nor read as AppleScript.
TEST(Askpass, PromptAndTitleReachTheDialogAsArgumentsVerbatim) {
    TemporaryFolder folder;
    // If bash expanded `$(…)` or the backticks, the files "ran" and "ran2" would appear in the
    // folder.
    const std::string prompt = "Type \"your\" password \\ please $(touch " + folder.path() +
                               "/ran) `touch " + folder.path() + "/ran2`'";
    const std::string title = "Kelvano's \"app\"";
    std::string script = PrivilegedExecutor::askpassScript(prompt, title);
    // Here a stand-in takes osascript's place and prints each argument on a line of its own.
    const std::string standIn = folder.path() + "/osascript";
    testing::writeFile(standIn, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    // The dialog program's path is swapped for a script that prints each argument on its own line,
    // so the output shows exactly what osascript would receive.
    const auto at = script.find("/usr/bin/osascript");
    ASSERT_NE(at, std::string::npos);
    script.replace(at, std::string("/usr/bin/osascript").size(), standIn);
    testing::writeFile(folder.path() + "/askpass.sh", script);
    LiveProcessRunner runner;
    const auto result =
        runner.run({.executable = "/bin/bash", .arguments = {folder.path() + "/askpass.sh"}});
    ASSERT_TRUE(result.ok());
    std::string expected;
    // Each dialogScript line is passed after its own -e, then prompt and title follow as plain
    // arguments.
    for (const char* line : PrivilegedExecutor::dialogScript)
        expected += std::string("-e\n") + line + "\n";
    EXPECT_EQ(result->stdout, expected + prompt + "\n" + title + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/ran"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/ran2"));
}

TEST(HomebrewInstall, RunsTheScriptThenRegistersShellenvOnce) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    const auto services = AppServices::live(mac.root());
    // A tiny install script that prints a Homebrew-style line and creates an executable brew in
    // the simulated Mac.
    std::string body = "echo '==> Installing Homebrew'\nmkdir -p '" +
                       mac.path("/opt/homebrew/bin") + "'\nprintf '#!/bin/sh\\n' > '" +
                       mac.path("/opt/homebrew/bin/brew") + "'\nchmod 755 '" +
                       mac.path("/opt/homebrew/bin/brew") + "'\n";
    int status = 200;
    std::mutex bodyLock;  // the server answers on its own thread
    // The handler reads status and body under the lock, because the test changes them between
    // installs.
    LoopbackHTTPServer server([&](const auto&) {
        std::lock_guard lock(bodyLock);
        return LoopbackHTTPServer::Response{.status = status, .body = body};
    });
    // The installer fetches its script from the loopback server instead of Homebrew's published
    // address.
    const HomebrewInstaller installer{services.processRunner,
                                      services.fs,
                                      PrivilegedExecutor{services.fs, "Kelvano", folder.path()},
                                      mac.root(),
                                      ShellMarker{"Kelvano", false},
                                      server.url("/install.sh")};
    // A download that fails is a failure, with curl's code, and nothing runs: substituted into
    // `bash -c`, the empty script would have "succeeded".
    {
        std::lock_guard lock(bodyLock);
        // curl -f exits 22 on an HTTP error such as 404, and that code becomes the stream's
        // result.
        status = 404;
    }
    auto events = installer.install().collect();
    EXPECT_EQ(events.back(), StreamEvent::completed(22));
    EXPECT_TRUE(saw(events, "Couldn't download the Homebrew install script (curl exited 22)."));
    // Neither brew nor ~/.zprofile exists, so the failed download ran nothing.
    EXPECT_FALSE(std::filesystem::exists(mac.path("/opt/homebrew/bin/brew")));
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zprofile")));

    {
        std::lock_guard lock(bodyLock);
        status = 200;
    }
    events = installer.install().collect();
    EXPECT_EQ(events.back(), StreamEvent::completed(0))
        << ::testing::PrintToString(outputs(events));
    // The transcript shows the command as Homebrew publishes it.
    EXPECT_EQ(outputs(events).front(),
              "/bin/bash -c \"$(curl -fsSL " + server.url("/install.sh") + ")\"");
    EXPECT_TRUE(saw(events, "==> Installing Homebrew"));
    EXPECT_TRUE(
        saw(events,
            "Appending brew shellenv to ~/.zprofile (so brew is fully integrated in new shells)."));
    // shellenv is registered with the absolute brew path, under the marker's header.
    EXPECT_EQ(testing::readFile(mac.path("~/.zprofile")),
              "# Kelvano — Homebrew shellenv\neval \"$(" + mac.path("/opt/homebrew/bin/brew") +
                  " shellenv)\"\n");
    // A second registration finds the line and only reports that it skipped.
    EXPECT_EQ(installer.registerShellenv(),
              std::vector<std::string>{"brew shellenv already in ~/.zprofile — skipping."});

    {
        std::lock_guard lock(bodyLock);
        // The script now fails the way sudo does without a password, and the installer treats that
        // as a cancel.
        body = "echo 'sudo: a password is required' >&2\nexit 1\n";
    }
    EXPECT_EQ(installer.install().collect().back(), StreamEvent::canceled());
}

}  // namespace
}  // namespace kelvano
