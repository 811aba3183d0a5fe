#include "host/shell_runner.h"

#include <gtest/gtest.h>

#include <mutex>

#include "host/app_services.h"
#include "host/diagnostic_log.h"
#include "host/probe.h"
#include "simulated/simulated_mac.h"
#include "tests/support/captured_log.h"
#include "tests/support/process_groups.h"
#include "tests/support/recording_process_runner.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::CapturedLog;
using testing::TemporaryFolder;

ShellRunner liveShell() {
    return ShellRunner{std::make_shared<LiveProcessRunner>()};
}

TEST(ShellRunner, CommandReachesZshAsOneArgument) {
    const auto result =
        liveShell().run("printf '%s|' \"a b\" 'c\"d' && echo ok >/dev/null && echo $0");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->stdout, "a b|c\"d|/bin/zsh\n");
}

TEST(ShellRunner, UnknownCommandIsTheShellsStatusNotAFailure) {
    const auto result = liveShell().run("no-such-command-anywhere");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exitCode, 127);
    EXPECT_NE(result->stderr.find("command not found"), std::string::npos);
}

TEST(ShellRunner, LoginShellSeesZprofileButNotZshrc) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.writeFile("~/tools/profile-tool", "#!/bin/sh\necho profile\n", 0755)
        .writeFile("~/other/rc-tool", "#!/bin/sh\necho rc\n", 0755)
        .writeFile("~/.zprofile", "export PATH=\"$HOME/tools:$PATH\"\n")
        .writeFile("~/.zshrc", "export PATH=\"$HOME/other:$PATH\"\n");
    ASSERT_TRUE(mac.ok());
    const ShellRunner shell{AppServices::live(mac.root()).processRunner};

    const auto found = shell.run("command -v profile-tool");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->exitCode, 0);
    EXPECT_EQ(found->stdout, mac.path("~/tools/profile-tool") + "\n");

    const auto missing = shell.run("command -v rc-tool");
    ASSERT_TRUE(missing.ok());
    EXPECT_NE(missing->exitCode, 0);
}

TEST(ShellRunner, StreamEndsWithCompleted) {
    auto events = liveShell().stream("echo one; echo two >&2; exit 5").collect();
    EXPECT_EQ(events, (std::vector{StreamEvent::output("one"), StreamEvent::output("two"),
                                   StreamEvent::completed(5)}));
}

TEST(ShellRunner, StoppingTheStreamTerminatesTheCommandWithoutCompleted) {
    auto stream = liveShell().stream("echo $$; sleep 60");
    const auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    const int group = std::stoi(first->text);
    stream.cancel();
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_TRUE(testing::groupEnds(group));
}

// Launches every program from a path that does not exist.
class MissingProgramRunner final : public ProcessRunning {
public:
    Result<ProcessResult> run(const ProcessLaunch& launch) override {
        return live_.run(moved(launch));
    }
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) override {
        return live_.stream(moved(launch));
    }

private:
    static ProcessLaunch moved(ProcessLaunch launch) {
        launch.executable = "/no/such" + launch.executable;
        return launch;
    }
    LiveProcessRunner live_;
};

TEST(ShellRunner, ShellThatCannotStart) {
    const ShellRunner shell{std::make_shared<MissingProgramRunner>()};
    EXPECT_FALSE(shell.run("true").ok());
    EXPECT_EQ(
        shell.stream("true").collect(),
        (std::vector{StreamEvent::output("Failed to start /bin/zsh: No such file or directory"),
                     StreamEvent::completed(-1)}));
}

TEST(LoginShellRound, ShellThatCannotStartAnswersNothing) {
    const ShellRunner shell{std::make_shared<MissingProgramRunner>()};
    LoginShellRound round;
    const auto answer = round.ask("true");
    round.run(shell);
    EXPECT_EQ(answer.get(), std::nullopt);
}

// A Mac whose ~/.zprofile sets a variable, prints (an unfinished line, on both streams), leaves a
// job running, traces every command, turns on ERR_EXIT and hides `print` behind an alias, as
// start-up files may. Were the round to wait for that job, every test here would outlast its
// time-out.
class LoginShellRoundOnAMac : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    std::shared_ptr<testing::RecordingProcessRunner> recorder;
    ShellRunner shell;

    void SetUp() override {
        mac.writeFile("~/.zprofile",
                      "export ROUND_VALUE=from-zprofile\n"
                      "echo 'Welcome back'\nprintf 'no newline'\nprintf 'half' >&2\n"
                      "sleep 3600 &\nsetopt XTRACE ERR_EXIT\nalias print='echo aliased'\n");
        ASSERT_TRUE(mac.ok());
        recorder = std::make_shared<testing::RecordingProcessRunner>(
            AppServices::live(mac.root()).processRunner);
        shell = ShellRunner{recorder};
    }
};

TEST_F(LoginShellRoundOnAMac, EveryQuestionGetsItsOwnOutputAndStatusFromOneShell) {
    LoginShellRound round;
    const std::vector<std::pair<std::string, ProcessResult>> cases = {
        {"echo \"$ROUND_VALUE\"; echo second", {0, "from-zprofile\nsecond\n", ""}},
        {"exit 3", {3, "", ""}},
        {"printf 'no newline at the end'", {0, "no newline at the end\n", ""}},
        {"echo only-on-stderr >&2; false", {1, "", ""}},
        {"printf 'a\\n\\nb\\n'", {0, "a\n\nb\n", ""}},
        {"printf 'one\\r\\ntwo\\rthree'", {0, "one\ntwo\nthree\n", ""}},
        {"print -r -- 'it'\\''s'", {0, "aliased -r -- it's\n", ""}},
        {"cat", {0, "", ""}},  // standard input is empty
    };
    std::vector<LoginShellRound::Answer> answers;
    for (const auto& [command, expected] : cases)
        answers.push_back(round.ask(command));
    round.run(shell);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i].get(), cases[i].second) << cases[i].first;
    EXPECT_EQ(recorder->launches().size(), 1u);
}

TEST_F(LoginShellRoundOnAMac, AQuestionThatHangsGetsNothingWithoutHoldingUpTheOthers) {
    CapturedLog log;
    LoginShellRound round;
    const auto hangs = round.ask("sleep 60", std::chrono::milliseconds(300));
    // Were the round to wait for the longest limit, this test would outlast its time-out.
    const auto quick = round.ask("echo quick", std::chrono::hours(1));
    round.run(shell);
    EXPECT_EQ(hangs.get(), std::nullopt);
    EXPECT_EQ(quick.get(), (ProcessResult{0, "quick\n", ""}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Stopped `sleep 60` in the login shell after "
                                                    "0.3 seconds without an answer."});
}

TEST_F(LoginShellRoundOnAMac, StoppedByItsOwnerItAnswersNothingAndLogsNothing) {
    CapturedLog log;
    std::stop_source stop;
    LoginShellRound round;
    const auto answer = round.ask("echo started; sleep 60");
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    round.run(ShellRunner{recorder, stop.get_token()});
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LoginShellRoundOnAMac, AStartUpFileThatExitsAnswersWithItsStatus) {
    mac.writeFile("~/.zprofile", "exit 4\n");
    ASSERT_TRUE(mac.ok());
    LoginShellRound round;
    const auto answer = round.ask("echo never");
    round.run(shell);
    EXPECT_EQ(answer.get(), (ProcessResult{4, "", ""}));
}

// A new Terminal window reads ~/.zshrc, where version managers hook in; a login shell does not.
// That shell has no terminal: it leads a session of its own, so a start-up file that reads the
// terminal fails at once rather than take the one the app was started from.
TEST_F(LoginShellRoundOnAMac, ANewTerminalWindowsQuestionReadsZshrcWithoutATerminal) {
    mac.writeFile("~/.zshrc",
                  "read -r typed </dev/tty\nexport ROUND_RC=from-zshrc\nsetopt monitor\n");
    ASSERT_TRUE(mac.ok());
    LoginShellRound round;
    const std::string seen = "echo \"$ROUND_VALUE ${ROUND_RC:-no-zshrc}\"";
    const auto login = round.ask(seen);
    const auto window = round.ask(seen, kProbeTimeLimit, ShellReading::newTerminalWindow);
    // The shell's session is its own ($$ is the shell, also in the question's subshell).
    const auto session = round.ask("fields=(${=$(</proc/$$/stat)}); echo $(( fields[6] == $$ ))",
                                   kProbeTimeLimit, ShellReading::newTerminalWindow);
    round.run(shell);
    EXPECT_EQ(login.get(), (ProcessResult{0, "from-zprofile no-zshrc\n", ""}));
    EXPECT_EQ(window.get(), (ProcessResult{0, "from-zprofile from-zshrc\n", ""}));
    EXPECT_EQ(session.get(), (ProcessResult{0, "1\n", ""}));
    EXPECT_EQ(window.why(), LoginShellRound::Unanswered::no);
    ASSERT_EQ(recorder->launches().size(), 2u);
}

// Why a new Terminal window's question went unanswered, while the login shell's is answered.
TEST_F(LoginShellRoundOnAMac, AZshrcThatHangsOrEndsTheShellIsToldApart) {
    struct Case {
        const char* zshrc;
        LoginShellRound::Unanswered why;
        std::optional<ProcessResult> answer;
    };
    const Case cases[] = {
        {"sleep 60\n", LoginShellRound::Unanswered::timedOut, std::nullopt},
        {"exec false\n", LoginShellRound::Unanswered::shellEnded, ProcessResult{1, "", ""}},
        {"exit 5\n", LoginShellRound::Unanswered::shellEnded, ProcessResult{5, "", ""}},
    };
    for (const auto& c : cases) {
        mac.writeFile("~/.zshrc", c.zshrc);
        ASSERT_TRUE(mac.ok());
        LoginShellRound round;
        const auto login = round.ask("echo login", std::chrono::milliseconds(20'000));
        const auto window = round.ask("echo window", std::chrono::milliseconds(500),
                                      ShellReading::newTerminalWindow);
        round.run(shell);
        EXPECT_EQ(login.get(), (ProcessResult{0, "login\n", ""})) << c.zshrc;
        EXPECT_EQ(window.why(), c.why) << c.zshrc;
        EXPECT_EQ(window.get(), c.answer) << c.zshrc;
    }
}

TEST(AppServices, SharedRecordIsLiveOnTheMachineRoot) {
    const AppServices& services = AppServices::shared();
    EXPECT_FALSE(services.isFixtureMode);
    EXPECT_TRUE(services.root.isMachineRoot());
    EXPECT_EQ(&services, &AppServices::shared());
}

}  // namespace
}  // namespace kelvano
