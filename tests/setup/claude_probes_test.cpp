/*
 * Tests ClaudeProbes::gather, which collects into one bundle what the Claude setup needs to know
 * about a simulated Mac. The bundle covers which claude binaries exist and which the login shell
 * sees, the version output, and whether codex, gh, a GitHub sign-in, a git identity, shell setup,
 * the agent note and the example project are present. The fixture wraps the live process runner in
 * a recorder, so tests can check which commands ran. It also passes the time limit used to stop a
 * hung probe. Each gather probes afresh, so a test can change the Mac and gather again.
 */
#include "setup/claude_probes.h"

#include <gtest/gtest.h>

#include "host/app_services.h"
#include "host/diagnostic_log.h"
#include "simulated/simulated_mac.h"
#include "tests/support/recording_process_runner.h"
#include "tests/support/captured_log.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::RecordingProcessRunner;
using testing::TemporaryFolder;

class ClaudeProbesOnASimulatedMac : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    // Replaced on each gather, so it holds only the commands of the latest one.
    std::shared_ptr<RecordingProcessRunner> recorder;

    ClaudeProbeBundle gather(std::chrono::milliseconds timeLimit = kProbeTimeLimit) {
        EXPECT_TRUE(mac.ok());
        const auto services = AppServices::live(mac.root());
        recorder = std::make_shared<RecordingProcessRunner>(services.processRunner);
        return ClaudeProbes{ShellRunner{recorder}, services.fs, mac.root(), timeLimit}.gather();
    }
};

TEST_F(ClaudeProbesOnASimulatedMac, BareMac) {
    const auto bundle = gather();
    EXPECT_TRUE(bundle.pathVisibleClaudes.empty());
    EXPECT_TRUE(bundle.installedClaudeLocations.empty());
    // 127 is the shell's exit status for a command that is not found.
    EXPECT_EQ(bundle.versionExitCode, 127);
    EXPECT_FALSE(bundle.codexCLIPresent || bundle.ghPresent || bundle.ghAuthed ||
                 bundle.gitIdentitySet || bundle.shellConfigured || bundle.agentDocNeeded ||
                 bundle.projectExists);
    // With no developer tools and no Homebrew git, git is never run.
    EXPECT_FALSE(recorder->ranAnythingContaining("git config"));
}

TEST_F(ClaudeProbesOnASimulatedMac, HomebrewClaudeOnThePathOfTheLoginShell) {
    mac.installHomebrew().installBrewProgram("claude");
    const auto bundle = gather();
    const std::string claude = mac.path("/opt/homebrew/bin/claude");
    EXPECT_EQ(bundle.pathVisibleClaudes, std::vector<std::string>{claude});
    EXPECT_EQ(bundle.installedClaudeLocations, std::vector<std::string>{claude});
    // A path that is both on the PATH and in an install location counts once among the distinct
    // locations.
    EXPECT_EQ(bundle.distinctClaudeLocations(), std::vector<std::string>{claude});
    EXPECT_EQ(bundle.versionOutput, "2.0.14 (Claude Code)");
    EXPECT_EQ(bundle.versionExitCode, 0);
    EXPECT_TRUE(bundle.agentDocNeeded);  // Claude is installed and has no note yet
}

TEST_F(ClaudeProbesOnASimulatedMac, WhichDuplicatesCountOnceAmongDistinctLocations) {
    mac.installProgram("/usr/bin/which");
    // which prints the same path twice, padded with whitespace and followed by a blank line.
    mac.setAnswer("which -a claude", 0, "/opt/x/claude\n\t/opt/x/claude  \n\n");
    const auto bundle = gather();
    EXPECT_EQ(bundle.pathVisibleClaudes,
              (std::vector<std::string>{"/opt/x/claude", "/opt/x/claude"}));
    // Lines are trimmed and blank ones dropped; the duplicate stays in the PATH list but counts
    // once among distinct locations.
    EXPECT_EQ(bundle.distinctClaudeLocations(), std::vector<std::string>{"/opt/x/claude"});
}

TEST_F(ClaudeProbesOnASimulatedMac, ClaudeOnlyInLocalBinIsInstalledButNotOnPath) {
    // Both install places are found, in this order, even though neither is on the PATH.
    mac.installProgram("~/.local/bin/claude").installProgram("~/.claude/local/claude");
    const auto bundle = gather();
    EXPECT_TRUE(bundle.pathVisibleClaudes.empty());
    const std::vector<std::string> installed = {mac.path("~/.local/bin/claude"),
                                                mac.path("~/.claude/local/claude")};
    EXPECT_EQ(bundle.installedClaudeLocations, installed);
    EXPECT_EQ(bundle.distinctClaudeLocations().size(), 2u);
}

TEST_F(ClaudeProbesOnASimulatedMac, VersionOutputOfOnlyWhitespaceIsAbsent) {
    mac.installHomebrew().installBrewProgram("claude");
    // Output that is only whitespace becomes no version at all, while the exit code stays 0.
    mac.setAnswer("claude --version", 0, "  \n\t\n");
    const auto bundle = gather();
    EXPECT_EQ(bundle.versionOutput, std::nullopt);
    EXPECT_EQ(bundle.versionExitCode, 0);
}

TEST_F(ClaudeProbesOnASimulatedMac, ToolsOnDiskAreFoundWithoutRunningAShell) {
    // Both tools are found from their Homebrew prefixes on disk, so no `command -v` runs.
    mac.installBrewProgram("codex", "/usr/local").installBrewProgram("gh", "/opt/homebrew");
    const auto bundle = gather();
    EXPECT_TRUE(bundle.codexCLIPresent);
    EXPECT_TRUE(bundle.ghPresent);
    EXPECT_FALSE(recorder->ranAnythingContaining("command -v"));
}

TEST_F(ClaudeProbesOnASimulatedMac, ToolOnlyReachableThroughZprofile) {
    // codex is reachable only through the PATH that .zprofile sets, so it is found through the
    // login shell.
    mac.installProgram("~/bin/codex").writeFile("~/.zprofile", "export PATH=\"$HOME/bin:$PATH\"\n");
    EXPECT_TRUE(gather().codexCLIPresent);
}

TEST_F(ClaudeProbesOnASimulatedMac, GitIdentityNeedsBothNameAndEmail) {
    mac.installCommandLineTools().writeFile("~/.gitconfig", "[user]\n\tname = Ada\n");
    // A name without an email is not an identity.
    EXPECT_FALSE(gather().gitIdentitySet);
    mac.setGitIdentity("Ada", "ada@example.com");
    EXPECT_TRUE(gather().gitIdentitySet);
}

TEST_F(ClaudeProbesOnASimulatedMac, GitHubSignIn) {
    mac.installHomebrew().installBrewProgram("gh");
    EXPECT_FALSE(gather().ghAuthed);
    // A hosts file with a github.com entry counts as signed in.
    mac.writeFile("~/.config/gh/hosts.yml", "github.com:\n    user: ada\n");
    EXPECT_TRUE(gather().ghAuthed);
}

TEST_F(ClaudeProbesOnASimulatedMac, ShellConfiguredNeedsAllThreeUncommented) {
    // Leading whitespace doesn't stop a line from counting, but a # comments it out, so the first
    // gather is false.
    mac.writeFile("~/.zprofile", "# typeset -U path PATH\n")
        .writeFile("~/.zshrc", "  source \"$HOME/.env\"\n")
        .writeFile("~/.env", "");
    EXPECT_FALSE(gather().shellConfigured);
    mac.writeFile("~/.zprofile", "\ttypeset -U path PATH\n");
    EXPECT_TRUE(gather().shellConfigured);
    // The file that .zshrc sources must exist as well.
    std::filesystem::remove(mac.path("~/.env"));
    EXPECT_FALSE(gather().shellConfigured);
}

TEST_F(ClaudeProbesOnASimulatedMac, AgentNoteNeededWhileAnInstalledAgentLacksIt) {
    // This marker line alone is enough for a file to count as noted.
    const std::string note = "<!-- Kelvano — development environment (managed) -->\n";
    struct Case {
        const char* name;
        std::function<void(SimulatedMac&)> arrange;
        bool needed;
    };
    const Case cases[] = {
        {"no agents", [](auto&) {}, false},
        {"Claude folder, no note", [](auto& m) { m.makeDirectory("~/.claude"); }, true},
        {"Claude with the note", [&](auto& m) { m.writeFile("~/.claude/CLAUDE.md", note); }, false},
        {"Claude noted, Codex app without it",
         [&](auto& m) { m.writeFile("~/.claude/CLAUDE.md", note).installApplication("Codex.app"); },
         true},
        {"both noted",
         [&](auto& m) {
             m.writeFile("~/.claude/CLAUDE.md", note).writeFile("~/.codex/AGENTS.md", note);
         },
         false},
        {"Claude.app alone, unreadable note",
         [&](auto& m) {
             // Claude.app alone counts as an installed agent, and a note that can't be read as
             // text counts as missing.
             m.installApplication("Claude.app").writeFile("~/.claude/CLAUDE.md", "\xFF" + note);
         },
         true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets a Mac of its own, so one arrangement cannot leak into the next.
        TemporaryFolder fresh;
        auto other = SimulatedMac::create(fresh.path());
        testCase.arrange(other);
        ASSERT_TRUE(other.ok());
        const auto services = AppServices::live(other.root());
        const auto bundle =
            ClaudeProbes{ShellRunner{services.processRunner}, services.fs, other.root()}.gather();
        EXPECT_EQ(bundle.agentDocNeeded, testCase.needed);
    }
}

TEST_F(ClaudeProbesOnASimulatedMac, ExampleProjectExists) {
    mac.makeDirectory("~/Documents/AI-Simple-Project");
    EXPECT_TRUE(gather().projectExists);
}

TEST_F(ClaudeProbesOnASimulatedMac, ProbeThatHangsIsStoppedAndLogged) {
    mac.installHomebrew().installBrewProgram("gh");
    // gh auth status answers only after 60 seconds, far past the 500 ms limit below.
    mac.setAnswer("gh auth status", 0, "", "", 60.0);
    testing::CapturedLog log;
    const auto bundle = gather(std::chrono::milliseconds(500));
    // The stopped probe counts as not signed in, and the log records the limit as 0.5 seconds.
    EXPECT_FALSE(bundle.ghAuthed);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "Stopped `gh auth status` in the login shell after 0.5 seconds without an "
                  "answer."});
}

}  // namespace
}  // namespace kelvano
