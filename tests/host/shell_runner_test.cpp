#include "host/shell_runner.h"

#include <gtest/gtest.h>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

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

TEST(AppServices, SharedRecordIsLiveOnTheMachineRoot) {
    const AppServices& services = AppServices::shared();
    EXPECT_FALSE(services.isFixtureMode);
    EXPECT_TRUE(services.root.isMachineRoot());
    EXPECT_EQ(&services, &AppServices::shared());
}

}  // namespace
}  // namespace kelvano
