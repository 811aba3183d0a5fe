/*
 * Runs the built kelvano executable as a separate process against a simulated Mac kept in a
 * temporary folder, and checks what its apply command prints, the exit codes it returns and the
 * files it leaves behind. Each test creates a SimulatedMac in a fresh TemporaryFolder, scripts the
 * answers its commands give with setAnswer and similar calls, and then launches kelvano with
 * --root pointing at that folder. A bad command line must stop the program with exit code 2 before
 * any step runs. An interrupt must stop the running step, kill the process group of every step
 * still running, and exit with 130.
 */
#include "app/apply_command.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/process_runner.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;

// KELVANO_BIN_DIR tells the tests where the build put its executables. When it is unset the path
// is relative, so the tests must then run from the folder that holds build/bin.
std::string kelvanoPath() {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    return std::string(folder ? folder : "build/bin") + "/kelvano";
}

// Runs kelvano to completion and returns what it printed. A failed launch is recorded as a test
// failure, but the function still returns an empty ProcessResult. That way the calling test keeps
// going and fails on its own expectations instead of reading a missing value.
ProcessResult kelvano(std::vector<std::string> arguments) {
    LiveProcessRunner runner;
    auto result = runner.run({.executable = kelvanoPath(), .arguments = std::move(arguments)});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

// Three runs share one simulated Mac. The first runs before Homebrew is installed. The second runs
// after, with a failing second cask. The third runs a git step that needs no Homebrew.
TEST(ApplyCommand, RunsStepsInOrderAndStopsAtTheFirstFailure) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());

    // Homebrew is found by the step after the one that installed it. Its installer is a script
    // from a local file here; the output filter hides the advice block at its end.
    mac.setAnswer("brew install --cask warp", 0,
                  "==> Downloading warp\n==> Next steps:\n- Run these commands in your terminal:\n"
                  "    echo hi\n- Further documentation:\n    https://docs.brew.sh\n"
                  "🍺  warp was successfully installed!\n");
    // Homebrew is not installed yet, so the only step cannot start. The expected output shows that
    // its header is still printed before the explanation.
    auto run = kelvano({"apply", "brew:warp", "--root", folder.path()});
    // The system keeps only the low 8 bits of an exit status, so an exit of -1 is read here as
    // 255.
    EXPECT_EQ(run.exitCode, 255) << run.stdout << run.stderr;  // -1: no Homebrew yet
    EXPECT_EQ(run.stdout,
              "[1/1] Install Warp (recommended)\nHomebrew isn't available yet — install Homebrew "
              "first.\n");

    // Homebrew is now in place and the second cask is answered with exit status 1, so the third
    // step must never be attempted.
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    mac.setAnswer("brew install --cask zed", 1, "", "Error: Cask 'zed' is unavailable.\n");
    run = kelvano(
        {"apply", "brew:warp", "brew:zed", "brew:visual-studio-code", "--root", folder.path()});
    EXPECT_EQ(run.exitCode, 1) << run.stderr;
    // Of the first cask's scripted output, only the download line and the success line remain; the
    // advice block between them is filtered out. The failing step's standard error text appears on
    // standard output, right after that step's header.
    EXPECT_EQ(run.stdout,
              "[1/3] Install Warp (recommended)\n==> Downloading warp\n🍺  warp was successfully "
              "installed!\n"
              "[2/3] Install Zed\nError: Cask 'zed' is unavailable.\n");
    // The third step's application is absent, which shows that the run stopped at the first
    // failure.
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Visual Studio Code.app")));

    // A name containing an apostrophe must reach ~/.gitconfig unchanged, so this run tests the
    // quoting of the value on its way into the file.
    run = kelvano({"apply", "git:config", "--git-name", "Ada O'Neil", "--git-email",
                   "ada@example.com", "--root", folder.path()});
    EXPECT_EQ(run.exitCode, 0) << run.stderr;
    EXPECT_NE(readFile(mac.path("~/.gitconfig")).find("name = Ada O'Neil"), std::string::npos);
}

// Applies a long list of remediation ids in one run. It covers Homebrew, casks, version managers
// and languages, git, shell files, a skill, an MCP server and an example project, each answered
// inside the simulated Mac.
TEST(ApplyCommand, EveryInstallRunsInsideASimulatedMac) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    const auto run = kelvano({"apply",
                              "homebrew",
                              "brew:claude-code@latest",
                              "brew:claude",
                              "brew:mise",
                              "mise:node@lts",
                              "mise:ruby@latest",
                              "uv",
                              "rustup",
                              "brew:temurin",
                              "brew:gh",
                              "git:gh-auth",
                              "git:config",
                              "--git-name",
                              "Ada",
                              "--git-email",
                              "ada@example.com",
                              "shell-config",
                              "env-doc",
                              "skill:avoid-ai-writing",
                              "mcp:notion",
                              "example:simple",
                              "--root",
                              folder.path()});
    // ASSERT rather than EXPECT: if any step failed, the file checks below would only pile up
    // follow-on failures.
    ASSERT_EQ(run.exitCode, 0) << run.stdout << run.stderr;
    // Each path is written in its Mac form, either starting with ~ or absolute. mac.path turns it
    // into a path under the temporary root, so existence is checked inside the simulation.
    for (const char* installed :
         {"/opt/homebrew/bin/brew", "/opt/homebrew/bin/claude", "/Applications/Claude.app",
          "/opt/homebrew/bin/mise", "~/.local/bin/uv", "~/.cargo/bin/cargo",
          "/Library/Java/JavaVirtualMachines/temurin-25.jdk", "~/.config/gh/hosts.yml", "~/.env",
          "~/.claude/CLAUDE.md", "~/.claude/skills/avoid-ai-writing/SKILL.md",
          "~/Documents/AI-Simple-Project/CLAUDE.md"})
        EXPECT_TRUE(std::filesystem::exists(mac.path(installed))) << installed;
    // The Homebrew installer's advice block is hidden; what the steps say of themselves is shown.
    EXPECT_EQ(run.stdout.find("Further documentation"), std::string::npos);
    // Each message is searched for together with its trailing newline. The message must therefore
    // end a line of output, not just appear as the start of a longer line.
    for (const char* line :
         {"==> Installation successful!", "Installed Python 3.13.1 in 1.52s",
          "Rust is installed now. Great!",
          "Signed in to GitHub. Git is ready — pushes won't ask for a password.",
          "Open https://github.com/login/device in your browser and enter the code 1A2B-3C4D.",
          "Installed avoid-ai-writing for Claude.",
          "Sign in to Notion inside Claude or Codex, then restart it to finish.",
          "Created your project at ~/Documents/AI-Simple-Project."})
        EXPECT_NE(run.stdout.find(std::string(line) + "\n"), std::string::npos) << line;
}

// A ~/.zshenv that sets ZDOTDIR moves .zprofile and .zshrc: the check reads them there, and the
// shell set-up writes them there, naming them as they are.
TEST(ApplyCommand, StartUpFilesAreCheckedAndWrittenWhereZshReadsThem) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    // The home folder's files hold the set-up, but zsh never reads them.
    mac.writeFile("~/.zshenv", "export ZDOTDIR=\"$HOME/.config/zsh\"\n")
        .writeFile("~/.zprofile", "typeset -U path PATH\n")
        .writeFile("~/.zshrc", "source \"$HOME/.env\"\n")
        .writeFile("~/.env", "")
        .writeFile("~/.config/zsh/.zprofile", "export EDITOR=vim\n");
    ASSERT_TRUE(mac.ok());
    // Before the set-up, the check offers the shell configuration step, marked with '+'. It looks
    // at the copies under ZDOTDIR, which lack the set-up, even though the home-folder copies have
    // it.
    const auto before = kelvano({"check", "--root", folder.path()});
    EXPECT_NE(before.stdout.find("+ Shell configuration\n"), std::string::npos) << before.stdout;

    const auto run = kelvano({"apply", "shell-config", "--root", folder.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stdout << run.stderr;
    for (const char* line :
         {"Configured ~/.config/zsh/.zprofile (backup at ~/.config/zsh/.zprofile.bak).",
          "Configured ~/.config/zsh/.zshrc (backup at ~/.config/zsh/.zshrc.bak)."})
        EXPECT_NE(run.stdout.find(std::string(line) + "\n"), std::string::npos) << run.stdout;
    // The home folder's .zprofile stays exactly as it was written, while the copy under ZDOTDIR
    // gains the line it was missing.
    EXPECT_EQ(readFile(mac.path("~/.zprofile")), "typeset -U path PATH\n");
    EXPECT_NE(readFile(mac.path("~/.config/zsh/.zprofile")).find("typeset -U path PATH"),
              std::string::npos);
    // The changes command must list the file under ZDOTDIR as one that apply wrote.
    const auto changes = kelvano({"changes", "--root", folder.path()});
    EXPECT_NE(changes.stdout.find("~/.config/zsh/.zshrc"), std::string::npos) << changes.stdout;

    // After the set-up, the check no longer offers the shell step. This shows that the check and
    // the writer agree on where zsh reads its files.
    const auto after = kelvano({"check", "--root", folder.path()});
    EXPECT_EQ(after.stdout.find("+ Shell configuration\n"), std::string::npos) << after.stdout;
}

// A key need not stand on the command line, where `ps` shows it: from standard input with
// SLUG=-, or from KELVANO_API_KEY_SLUG.
TEST(ApplyCommand, AnAPIKeyComesFromStandardInputOrTheEnvironment) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew().installBrewProgram("codex");
    ASSERT_TRUE(mac.ok());
    const std::string config = mac.path("~/.codex/config.toml");
    // Each case runs through /bin/sh -c so that it can use a pipe or an environment assignment.
    // The kelvano path and the root are passed to the script as $0 and $1 instead of being pasted
    // into its text, so a root containing spaces still stays one word.
    const struct {
        std::string script;
        std::string key;
    } cases[] = {
        {"printf 'fc-from-stdin\n' | \"$0\" apply mcp:firecrawl --api-key firecrawl=- --root "
         "\"$1\"",
         "fc-from-stdin"},
        {"KELVANO_API_KEY_FIRECRAWL=fc-from-env \"$0\" apply mcp:firecrawl --root \"$1\"",
         "fc-from-env"},
    };
    LiveProcessRunner runner;
    for (const auto& c : cases) {
        // The config is removed before each case, so a key found in it can only have come from
        // that case.
        std::filesystem::remove(config);
        const auto run = runner.run(
            {.executable = "/bin/sh", .arguments = {"-c", c.script, kelvanoPath(), folder.path()}});
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run->exitCode, 0) << run->stdout << run->stderr;
        // The key must end up inside the server address written to the config.
        EXPECT_NE(readFile(config).find("https://mcp.firecrawl.dev/" + c.key + "/v2/mcp"),
                  std::string::npos)
            << readFile(config);
        // The key must also never be echoed on standard output.
        EXPECT_EQ(run->stdout.find(c.key), std::string::npos) << run->stdout;
    }
    // SLUG=- with nothing on standard input is an error, and nothing runs.
    std::filesystem::remove(config);
    // </dev/null gives kelvano an empty standard input, so reading the key reaches end of file at
    // once.
    const auto empty = runner.run(
        {.executable = "/bin/sh",
         .arguments = {"-c",
                       "\"$0\" apply mcp:firecrawl --api-key firecrawl=- --root \"$1\" </dev/null",
                       kelvanoPath(), folder.path()}});
    ASSERT_TRUE(empty.ok());
    // Exit code 2 marks a bad invocation. The config never appears, which shows that no step ran.
    EXPECT_EQ(empty->exitCode, 2);
    EXPECT_NE(empty->stderr.find("found no key on standard input"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(config));
}

// Every bad invocation must exit with 2 and print nothing on standard output. The checks after the
// loop show that nothing on the simulated Mac changed.
TEST(ApplyCommand, RejectsBadInvocationsBeforeAnythingRuns) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    // The .zprofile is read before any run so that it can be compared byte for byte afterwards.
    const std::string zprofile = readFile(mac.path("~/.zprofile"));

    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"apply", "shell-config", "brew:nope", "--root", folder.path()},
         "Unknown remediation \"brew:nope\"."},
        {{"apply", "git:config", "--git-name", "Ada", "--root", folder.path()},
         "git:config needs --git-name and --git-email."},
        {{"apply", "--root", folder.path()}, "apply needs at least one remediation id."},
        {{"apply", "mcp:notion", "--api-key", "=x", "--root", folder.path()},
         "--api-key takes SLUG=KEY, or SLUG=- to read the key from standard input."},
        {{"apply", "brew:warp", "--git-name"}, "--git-name needs a value."},
    };
    for (const auto& c : cases) {
        const auto run = kelvano(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.stderr.find(c.message), std::string::npos) << run.stderr;
        EXPECT_EQ(run.stdout, "");
    }
    // The unknown id's message lists the valid ones.
    const auto unknown = kelvano(cases[0].arguments);
    for (const char* id :
         {"brew:claude-code@latest", "shell-config", "git:config", "mise:node@lts"})
        EXPECT_NE(unknown.stderr.find(id), std::string::npos) << id;
    // The first case lists shell-config before the unknown id, yet .zprofile is unchanged. So
    // every id is validated before the first step runs.
    EXPECT_EQ(readFile(mac.path("~/.zprofile")), zprofile);
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Warp.app")));

#ifndef __APPLE__
    // Without --root, kelvano would act on this machine itself, and when this machine is not a Mac
    // it refuses with exit code 2.
    const auto offMac = kelvano({"apply", "brew:warp"});
    EXPECT_EQ(offMac.exitCode, 2);
    EXPECT_NE(offMac.stderr.find("this machine isn't a Mac"), std::string::npos) << offMac.stderr;
#endif
}

TEST(ApplyCommand, InterruptStopsTheRunningStepAndExitsWith130) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew().setAnswer("brew install --cask warp", 0, "==> Downloading warp\n", "",
                                    60.0);
    ASSERT_TRUE(mac.ok());

    LiveProcessRunner runner;
    // stream delivers each output line as it appears and then an exit event. This lets the test
    // act while the step is still running.
    auto stream =
        runner.stream({.executable = kelvanoPath(),
                       .arguments = {"apply", "brew:warp", "brew:zed", "--root", folder.path()}});
    std::vector<std::string> lines;
    std::optional<int32_t> code;
    std::optional<int> pid;
    while (auto event = stream.next()) {
        if (event->kind == ProcessStreamEvent::Kind::line) {
            lines.push_back(event->text);
            // The step has started: interrupt kelvano the way Ctrl-C in a terminal does.
            if (event->text == "[1/2] Install Warp (recommended)") {
                // The pause lets the step's process get started after its header is printed, so
                // the signal reaches a step that is actually running.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // pgrep -n picks the newest process whose whole command line matches the anchored
                // pattern: kelvano's own path, then apply, ending with this test's root. A kelvano
                // started by another test therefore does not match.
                const auto found = runner.run(
                    {.executable = "/bin/sh",
                     .arguments = {"-c", "exec pgrep -n -f '^" + kelvanoPath() +
                                             " apply .*--root " + folder.path() + "$'"}});
                ASSERT_TRUE(found && found->exitCode == 0);
                // std::stoi reads the leading digits of pgrep's output and ignores the newline
                // after them.
                pid = std::stoi(found->stdout);
                ::kill(*pid, SIGINT);
            }
        } else if (event->kind == ProcessStreamEvent::Kind::exited) {
            code = event->code;
        }
    }
    ASSERT_TRUE(pid);
    // 130 is 128 plus 2, the number of SIGINT. It is the status a shell reports for a program
    // stopped with Ctrl-C.
    EXPECT_EQ(code, 130);
    EXPECT_EQ(lines.back(), "Stopped.");
    // The second step must never start.
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Zed.app")));
    // No brew process started from inside this root may remain. pgrep exits with a non-zero status
    // when nothing matches.
    const auto brew = runner.run(
        {.executable = "/bin/sh",
         .arguments = {"-c", "exec pgrep -f '" + folder.path() + "/opt/homebrew/bin/brew'"}});
    ASSERT_TRUE(brew);
    EXPECT_NE(brew->exitCode, 0) << "brew still running: " << brew->stdout;
}

// A step that ignores SIGTERM does not outlive kelvano: before it exits, the program kills the
// process group of every step still running.
TEST(ApplyCommand, AStepThatIgnoresTerminateIsKilledBeforeKelvanoExits) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew()
        .setAnswer("brew install --cask warp", 0, "==> Downloading warp\n", "", 60.0)
        .ignoreTerminate("brew install --cask warp");
    ASSERT_TRUE(mac.ok());

    LiveProcessRunner runner;
    auto stream = runner.stream({.executable = kelvanoPath(),
                                 .arguments = {"apply", "brew:warp", "--root", folder.path()}});
    // The brew command line as it appears under the root. It is the text used to find the
    // processes of the step.
    const std::string brew = mac.path("/opt/homebrew/bin/brew") + " install --cask warp";
    std::optional<int32_t> code;
    while (auto event = stream.next()) {
        if (event->kind == ProcessStreamEvent::Kind::line &&
            event->text == "[1/1] Install Warp (recommended)") {
            // Once brew waits in its `sleep`, it has set itself to ignore SIGTERM.
            const auto sleeping = [&] {
                // Both calls return process group ids. The step is ready once a sleep is running
                // in the same group as the first brew process found.
                const auto groups = testing::groupsOfProcessesRunning(brew);
                const auto sleeps = testing::groupsOfProcessesRunning("sleep ");
                return !groups.empty() &&
                       std::find(sleeps.begin(), sleeps.end(), groups.front()) != sleeps.end();
            };
            // Polls every 10 ms for at most 500 tries, about five seconds, before the assertion
            // gives up.
            for (int i = 0; i < 500 && !sleeping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(sleeping());
            const auto found =
                runner.run({.executable = "/bin/sh",
                            .arguments = {"-c", "exec pgrep -n -f '^" + kelvanoPath() +
                                                    " apply .*--root " + folder.path() + "$'"}});
            ASSERT_TRUE(found && found->exitCode == 0);
            ::kill(std::stoi(found->stdout), SIGINT);
        } else if (event->kind == ProcessStreamEvent::Kind::exited) {
            code = event->code;
        }
    }
    // An exit of 130, with no group still running that brew command, shows that kelvano killed the
    // group ignoring SIGTERM before exiting.
    EXPECT_EQ(code, 130);
    EXPECT_TRUE(testing::groupsOfProcessesRunning(brew).empty());
}

}  // namespace
}  // namespace kelvano
