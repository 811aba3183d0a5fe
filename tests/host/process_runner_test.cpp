#include "host/process_runner.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/process_groups.h"

namespace kelvano {
namespace {

using testing::groupEnds;
using Event = ProcessStreamEvent;

ProcessLaunch sh(const std::string& script) {
    return {.executable = "/bin/sh", .arguments = {"-c", script}};
}

std::vector<Event> streamAll(LiveProcessRunner& runner, const ProcessLaunch& launch) {
    return runner.stream(launch, std::make_shared<LiveProcessCancellation>()).collect();
}

TEST(CapturedRun, ReadsBothPipesAtOnceSoAChattyChildNeverBlocks) {
    LiveProcessRunner runner;
    // Far more than a pipe holds, on both streams, before the child exits.
    const auto result =
        runner.run(sh("head -c 1000000 /dev/zero | tr '\\0' o; head -c 1000000 /dev/zero | tr "
                      "'\\0' e >&2; exit 3"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(result->stdout, std::string(1000000, 'o'));
    EXPECT_EQ(result->stderr, std::string(1000000, 'e'));
}

TEST(CapturedRun, InvalidUtf8GivesEmptyTextForThatStreamOnly) {
    LiveProcessRunner runner;
    const auto result = runner.run(sh("printf 'ok\\377'; printf 'fine' >&2"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->stdout, "");
    EXPECT_EQ(result->stderr, "fine");
}

TEST(CapturedRun, MissingExecutableFailsWithThePlatformsError) {
    LiveProcessRunner runner;
    const auto result = runner.run({.executable = "/no/such/program"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST(CapturedRun, EnvironmentReplacesTheApplicationsWhenGiven) {
    LiveProcessRunner runner;
    const auto replaced =
        runner.run({.executable = "/usr/bin/env", .environment = Environment{{"ONLY", "1"}}});
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(replaced->stdout, "ONLY=1\n");

    ::setenv("KELVANO_INHERITED", "yes", 1);
    const auto inherited = runner.run({.executable = "/usr/bin/env"});
    ::unsetenv("KELVANO_INHERITED");
    ASSERT_TRUE(inherited.ok());
    EXPECT_NE(inherited->stdout.find("KELVANO_INHERITED=yes\n"), std::string::npos);
}

TEST(CapturedRun, StatusOfAProcessEndedBySignalIsTheSignalNumber) {
    LiveProcessRunner runner;
    const auto result = runner.run(sh("kill -TERM $$"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exitCode, SIGTERM);
}

TEST(CapturedRun, TimeLimitKillsTheWholeGroup) {
    LiveProcessRunner runner;
    auto launch = sh("sleep 60 & echo $$; wait");
    launch.timeLimit = std::chrono::milliseconds(300);
    const auto result = runner.run(launch);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ETIMEDOUT);
}

TEST(CapturedRun, GrandchildHoldingThePipeDoesNotHoldTheRunUp) {
    LiveProcessRunner runner;
    // The background sleep inherits stdout and outlives its parent. Were the run to wait for
    // the end of the pipe, this test would take five minutes and fail on the suite's time-out.
    const auto result = runner.run(sh("sleep 300 & echo $!; echo done"));
    ASSERT_TRUE(result.ok());
    const auto newline = result->stdout.find('\n');
    EXPECT_EQ(result->stdout.substr(newline + 1), "done\n");
    ::kill(std::stoi(result->stdout.substr(0, newline)), SIGKILL);
}

TEST(CapturedRun, LeavesNoDescriptorsAndNoZombies) {
    LiveProcessRunner runner;
    // A child sees only its three standard streams.
    const auto listing = runner.run(sh("ls /proc/$$/fd"));
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing->stdout, "0\n1\n2\n");

    const int before = testing::openDescriptorCount();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(runner.run({.executable = "/bin/true"}).ok());
        streamAll(runner, {.executable = "/bin/true"});
        (void)runner.run({.executable = "/no/such/program"});
    }
    EXPECT_EQ(testing::openDescriptorCount(), before);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StreamedRun, LinesOfBothStreamsInOrderThenExited) {
    LiveProcessRunner runner;
    EXPECT_EQ(streamAll(runner, sh("printf 'a\\n\\nb'")),
              (std::vector{Event::line("a"), Event::line("b"), Event::exited(0)}));
    EXPECT_EQ(streamAll(runner, sh("echo one; echo two >&2; echo three; exit 4")),
              (std::vector{Event::line("one"), Event::line("two"), Event::line("three"),
                           Event::exited(4)}));
    EXPECT_EQ(streamAll(runner, sh("printf 'caf\\303\\251 \\377!\\r\\n'")),
              (std::vector{Event::line("caf\xC3\xA9 \xEF\xBF\xBD!"), Event::exited(0)}));
}

TEST(StreamedRun, MissingExecutableGivesOneFailedToStartAndNoExited) {
    LiveProcessRunner runner;
    EXPECT_EQ(streamAll(runner, {.executable = "/no/such/program"}),
              (std::vector{Event::failedToStart("No such file or directory")}));
}

TEST(StreamedRun, OutputLeftInThePipeArrivesBeforeExited) {
    LiveProcessRunner runner;
    // 20 000 lines written just before exit; every one must arrive, then `exited`.
    const auto events = streamAll(runner, sh("seq 1 20000"));
    ASSERT_EQ(events.size(), 20001u);
    EXPECT_EQ(events[19999], Event::line("20000"));
    EXPECT_EQ(events.back(), Event::exited(0));
}

TEST(StreamedRun, GrandchildHoldingThePipeDoesNotHangTheStream) {
    LiveProcessRunner runner;
    const auto events = streamAll(runner, sh("sleep 300 & echo $!"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], Event::exited(0));
    ::kill(std::stoi(events[0].text), SIGKILL);
}

TEST(StreamedRun, CancelStopsTheWholeProcessGroup) {
    LiveProcessRunner runner;
    auto handle = std::make_shared<LiveProcessCancellation>();
    auto stream = runner.stream(sh("sleep 60 & echo $$; wait"), handle);
    const auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    const int group = std::stoi(first->text);
    EXPECT_FALSE(testing::livingMembersOfGroup(group).empty());

    handle->cancel();
    EXPECT_EQ(stream.next(), Event::exited(SIGTERM));
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_TRUE(groupEnds(group));
}

TEST(StreamedRun, ConsumerThatStopsListeningStopsTheGroup) {
    LiveProcessRunner runner;
    auto handle = std::make_shared<LiveProcessCancellation>();
    int group = 0;
    {
        auto stream = runner.stream(sh("echo $$; exec sleep 60"), handle);
        group = std::stoi(stream.next()->text);
    }
    EXPECT_TRUE(handle->isCanceled());
    EXPECT_TRUE(groupEnds(group));
}

TEST(StreamedRun, HandleCancelledBeforeAttachTerminatesAtOnce) {
    LiveProcessRunner runner;
    auto handle = std::make_shared<LiveProcessCancellation>();
    handle->cancel();
    EXPECT_EQ(runner.stream({.executable = "/bin/sleep", .arguments = {"60"}}, handle).collect(),
              std::vector{Event::exited(SIGTERM)});
}

TEST(StreamedRun, ChildIgnoringTerminateIsKilledAfterTheGrace) {
    LiveProcessRunner runner;
    auto handle = std::make_shared<LiveProcessCancellation>();
    auto stream = runner.stream(sh("trap '' TERM; echo ready; while :; do sleep 1; done"), handle);
    ASSERT_EQ(stream.next(), Event::line("ready"));
    handle->cancel();
    EXPECT_EQ(stream.next(), Event::exited(SIGKILL));
}

TEST(CancellableProcess, CancelWithNoStepRunningOnlyMarksIt) {
    CancellableProcess process;
    process.cancel();
    EXPECT_TRUE(process.isCanceled());

    // A step installed afterwards is the runner's to skip; its handle is cancelled when the
    // runner cancels again or attaches.
    auto handle = std::make_shared<LiveProcessCancellation>();
    process.setCurrent(handle);
    EXPECT_FALSE(handle->isCanceled());
    process.cancel();
    EXPECT_TRUE(handle->isCanceled());
}

}  // namespace
}  // namespace kelvano
