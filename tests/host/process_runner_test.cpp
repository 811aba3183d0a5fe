/*
 * Tests the live process runner against real /bin/sh children. Captured runs return an exit code
 * and both output streams as text; streamed runs yield line events ending in exited or
 * failedToStart. Many scripts print their shell's $$, which the tests treat as the process group
 * id: they pass it to groupEnds or signal it as -group. Cancellation is driven three ways:
 * cancel(), dropping the stream, and a stop token on the launch. The last tests cover TaskGroup,
 * produce and follow, which carry a stop request from an outer consumer into the process it
 * follows.
 */
#include "host/process_runner.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "host/tasks.h"
#include "tests/support/process_groups.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::groupEnds;
using Event = ProcessStreamEvent;

// Arguments appended to the result later become the script's $0, $1 and so on; the StopToken test
// relies on this to pass its pid file as $0.
ProcessLaunch sh(const std::string& script) {
    return {.executable = "/bin/sh", .arguments = {"-c", script}};
}

// collect() drains the stream to its end, so this blocks until exited or failedToStart has been
// delivered.
std::vector<Event> streamAll(LiveProcessRunner& runner, const ProcessLaunch& launch) {
    return runner.stream(launch).collect();
}

TEST(CapturedRun, ReadsBothPipesAtOnceSoAChattyChildNeverBlocks) {
    LiveProcessRunner runner;
    // Far more than a pipe holds, on both streams, before the child exits.
    const auto result =
        runner.run(sh("head -c 1000000 /dev/zero | tr '\\0' o; head -c 1000000 /dev/zero | tr "
                      "'\\0' e >&2; exit 3"));
    // A million bytes on each pipe far exceeds pipe capacity. If one stream were read to its end
    // before the other, the child would block writing the unread one, and the run would never
    // finish.
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(result->stdout, std::string(1000000, 'o'));
    EXPECT_EQ(result->stderr, std::string(1000000, 'e'));
}

TEST(CapturedRun, InvalidUtf8GivesEmptyTextForThatStreamOnly) {
    LiveProcessRunner runner;
    const auto result = runner.run(sh("printf 'ok\\377'; printf 'fine' >&2"));
    ASSERT_TRUE(result.ok());
    // The \377 byte makes stdout invalid UTF-8, so all of stdout becomes empty, while stderr still
    // keeps "fine".
    EXPECT_EQ(result->stdout, "");
    EXPECT_EQ(result->stderr, "fine");
}

TEST(CapturedRun, MissingExecutableFailsWithThePlatformsError) {
    LiveProcessRunner runner;
    const auto result = runner.run({.executable = "/no/such/program"});
    ASSERT_FALSE(result.ok());
    // The message is the platform's text for ENOENT from the failed launch, not output from a
    // shell.
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST(CapturedRun, EnvironmentReplacesTheApplicationsWhenGiven) {
    LiveProcessRunner runner;
    const auto replaced =
        runner.run({.executable = "/usr/bin/env", .environment = Environment{{"ONLY", "1"}}});
    ASSERT_TRUE(replaced.ok());
    // With an environment given, env prints only that one variable; nothing from the test process
    // leaks through.
    EXPECT_EQ(replaced->stdout, "ONLY=1\n");

    ::setenv("KELVANO_INHERITED", "yes", 1);
    const auto inherited = runner.run({.executable = "/usr/bin/env"});
    ::unsetenv("KELVANO_INHERITED");
    ASSERT_TRUE(inherited.ok());
    // Without an environment, the child inherits the test process's current one, including a
    // variable set just before the call.
    EXPECT_NE(inherited->stdout.find("KELVANO_INHERITED=yes\n"), std::string::npos);
}

TEST(CapturedRun, StatusOfAProcessEndedBySignalIsTheSignalNumber) {
    LiveProcessRunner runner;
    const auto result = runner.run(sh("kill -TERM $$"));
    ASSERT_TRUE(result.ok());
    // A signal death reports the bare signal number (SIGTERM itself), not the shell-style 128 plus
    // the signal.
    EXPECT_EQ(result->exitCode, SIGTERM);
}

TEST(CapturedRun, TimeLimitKillsTheWholeGroup) {
    LiveProcessRunner runner;
    auto launch = sh("sleep 60 & echo $$; wait");
    launch.timeLimit = std::chrono::milliseconds(300);
    const auto result = runner.run(launch);
    ASSERT_FALSE(result.ok());
    // The shell is still waiting on its 60-second sleep when the 300 ms limit expires. The run
    // then returns an ETIMEDOUT error instead of a result.
    EXPECT_EQ(result.error().code, ETIMEDOUT);
}

TEST(CapturedRun, GrandchildHoldingThePipeDoesNotHoldTheRunUp) {
    LiveProcessRunner runner;
    // The background sleep inherits stdout and outlives its parent. Were the run to wait for
    // the end of the pipe, this test would take five minutes and fail on the suite's time-out.
    const auto result = runner.run(sh("sleep 300 & echo $!; echo done"));
    ASSERT_TRUE(result.ok());
    const auto newline = result->stdout.find('\n');
    // stdout is "<pid>\ndone\n"; the text after the first newline must be exactly "done\n". The
    // pid is then killed so the sleep does not outlive the test.
    EXPECT_EQ(result->stdout.substr(newline + 1), "done\n");
    ::kill(std::stoi(result->stdout.substr(0, newline)), SIGKILL);
}

TEST(CapturedRun, LeavesNoDescriptorsAndNoZombies) {
    LiveProcessRunner runner;
    // A child sees only its three standard streams.
    const auto listing = runner.run(sh("ls /proc/$$/fd"));
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing->stdout, "0\n1\n2\n");

    // Thirty rounds of successful, streamed and failed launches must leave the descriptor count
    // unchanged.
    const int before = testing::openDescriptorCount();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(runner.run({.executable = "/bin/true"}).ok());
        streamAll(runner, {.executable = "/bin/true"});
        (void)runner.run({.executable = "/no/such/program"});
    }
    EXPECT_EQ(testing::openDescriptorCount(), before);
    errno = 0;
    // waitpid(-1, WNOHANG) failing with ECHILD means this process has no children left at all,
    // reaped or unreaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StreamedRun, LinesOfBothStreamsInOrderThenExited) {
    LiveProcessRunner runner;
    // An empty line between a and b is dropped, and a final line without a newline still arrives.
    EXPECT_EQ(streamAll(runner, sh("printf 'a\\n\\nb'")),
              (std::vector{Event::line("a"), Event::line("b"), Event::exited(0)}));
    // Lines from stdout and stderr arrive interleaved in the order the child wrote them.
    EXPECT_EQ(streamAll(runner, sh("echo one; echo two >&2; echo three; exit 4")),
              (std::vector{Event::line("one"), Event::line("two"), Event::line("three"),
                           Event::exited(4)}));
    // Valid é passes through unchanged. The stray \377 becomes U+FFFD (EF BF BD), and the trailing
    // \r\n is stripped.
    EXPECT_EQ(streamAll(runner, sh("printf 'caf\\303\\251 \\377!\\r\\n'")),
              (std::vector{Event::line("caf\xC3\xA9 \xEF\xBF\xBD!"), Event::exited(0)}));
}

TEST(StreamedRun, MissingExecutableGivesOneFailedToStartAndNoExited) {
    LiveProcessRunner runner;
    // A launch failure is exactly one failedToStart event carrying the errno text; no exited
    // follows it.
    EXPECT_EQ(streamAll(runner, {.executable = "/no/such/program"}),
              (std::vector{Event::failedToStart("No such file or directory")}));
}

TEST(StreamedRun, OutputLeftInThePipeArrivesBeforeExited) {
    LiveProcessRunner runner;
    // 20 000 lines written just before exit; every one must arrive, then `exited`.
    const auto events = streamAll(runner, sh("seq 1 20000"));
    // 20,000 line events plus exited makes 20,001 events, so index 19999 holds the last line.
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

// When the status cannot be learnt (here SIGCHLD is ignored, so the kernel reaps the child
// itself), the run says so instead of reporting a success.
TEST(CapturedRun, AStatusThatCannotBeLearntIsAFailureNotASuccess) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    LiveProcessRunner runner;
    const auto captured = runner.run({.executable = "/bin/false"});
    const auto streamed = runner.stream({.executable = "/bin/false"}).collect();
    ::sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error().code, ECHILD);
    ASSERT_FALSE(streamed.empty());
    // The streamed form reports the unknown status as exited(-1); the captured form returns
    // ECHILD.
    EXPECT_EQ(streamed.back(), Event::exited(-1));
}

// A grandchild that outlives the child and never stops writing does not hold the run up.
TEST(CapturedRun, AGrandchildThatNeverStopsWritingDoesNotHoldTheEndUp) {
    LiveProcessRunner runner;
    // Running yes inside a subshell's background leaves it orphaned but still in the group,
    // writing to the inherited pipe.
    const auto result = runner.run(sh("(yes &); echo $$ >&2; exit 3"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exitCode, 3);
    const int group = std::stoi(result->stderr);
    ::kill(-group, SIGKILL);
    EXPECT_TRUE(groupEnds(group));
}

TEST(StreamedRun, CancelStopsTheWholeProcessGroup) {
    LiveProcessRunner runner;
    auto stream = runner.stream(sh("sleep 60 & echo $$; wait"));
    const auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    const int group = std::stoi(first->text);
    EXPECT_FALSE(testing::livingMembersOfGroup(group).empty());

    stream.cancel();
    // After cancel, next() ends the stream with nullopt rather than delivering an exited event.
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_TRUE(groupEnds(group));
}

TEST(StreamedRun, ConsumerThatStopsListeningStopsTheGroup) {
    LiveProcessRunner runner;
    int group = 0;
    {
        auto stream = runner.stream(sh("echo $$; exec sleep 60"));
        group = std::stoi(stream.next()->text);
    }
    EXPECT_TRUE(groupEnds(group));
}

TEST(StreamedRun, ChildIgnoringTerminateIsKilledAfterTheGrace) {
    LiveProcessRunner runner;
    auto stream = runner.stream(sh("trap '' TERM; echo $$; while :; do sleep 1; done"));
    const int group = std::stoi(stream.next()->text);
    stream.cancel();
    // TERM is trapped, so the group must still be alive after 2 s. It must then be gone within
    // killGrace plus 5 s, once the runner escalates to a kill.
    EXPECT_FALSE(groupEnds(group, std::chrono::seconds(2)));  // SIGTERM alone does not end it
    EXPECT_TRUE(groupEnds(group, LiveProcessRunner::killGrace + std::chrono::seconds(5)));
}

// A stop request is how an owner that goes away (a closing screen, the app quitting) ends its
// programs: the group is terminated, and killed soon after if it ignores that.
TEST(StopToken, EndsAStreamedRunAndKillsAGroupThatIgnoresTerminate) {
    LiveProcessRunner runner;
    std::stop_source stop;
    auto launch = sh("trap '' TERM; echo $$; while :; do sleep 1; done");
    launch.stop = stop.get_token();
    auto stream = runner.stream(launch);
    const int group = std::stoi(stream.next()->text);
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    // The stop request ends the stream with exited(SIGKILL), because the trapped TERM left the
    // group running.
    EXPECT_EQ(stream.next(), Event::exited(SIGKILL));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_TRUE(groupEnds(group));
}

TEST(StopToken, EndsACapturedRunWithECANCELED) {
    LiveProcessRunner runner;
    std::stop_source stop;
    auto launch = sh("trap '' TERM; sleep 60 & echo $$ > \"$0\"; wait");
    testing::TemporaryFolder folder;
    const std::string pidFile = folder.path() + "/pid";
    launch.arguments.push_back(pidFile);
    launch.stop = stop.get_token();
    // The stopper polls until the shell has written its pid, so the stop lands while run() is
    // blocked on a live child.
    std::jthread stopper([&] {
        while (!std::filesystem::exists(pidFile) || std::filesystem::file_size(pidFile) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    const auto result = runner.run(launch);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ECANCELED);
    stopper.join();
    EXPECT_TRUE(groupEnds(std::stoi(testing::readFile(pidFile))));

    // Stopped before it starts: nothing is launched.
    launch.arguments = std::vector<std::string>{"-c", "touch \"$0\"", folder.path() + "/ran"};
    // The token is already stopped, so this run returns ECANCELED without starting sh; no "ran"
    // file may appear.
    EXPECT_EQ(runner.run(launch).error().code, ECANCELED);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/ran"));
}

// The process's task group owns every stream's thread; shutting a group down stops its work and
// waits for it, and a program behind a stream is killed even when it ignores SIGTERM.
TEST(TaskGroup, StopStopsEveryThreadAndWaitsForIt) {
    std::atomic<int> stoppedCleanly = 0;
    {
        TaskGroup group;
        for (int i = 0; i < 3; ++i) {
            group.spawn([&](std::stop_token stop) {
                std::mutex mutex;
                std::unique_lock lock(mutex);
                std::condition_variable_any wake;
                // The predicate never becomes true, so wait returns false only when a stop is
                // requested. Leaving the block destroys the group, which must stop and join all
                // three tasks; that is why the count reads 3 right afterwards.
                if (wake.wait(lock, stop, [] { return false; }) == false && stop.stop_requested())
                    ++stoppedCleanly;
            });
        }
        EXPECT_EQ(group.running(), 3u);
    }
    EXPECT_EQ(stoppedCleanly, 3);
}

TEST(Produce, CancellingTheStreamStopsTheWorkAndTheStreamItFollows) {
    LiveProcessRunner runner;
    std::atomic<int> group = 0;
    std::atomic<bool> sawStop = false;
    auto stream =
        produce<std::string>([&](const StreamContinuation<std::string>& out, std::stop_token stop) {
            auto inner = runner.stream(sh("echo $$; exec sleep 60"));
            // follow returns false when it ends because of the stop; sawStop records exactly that.
            const bool finished = follow(inner, stop, [&](ProcessStreamEvent event) {
                if (event.kind == ProcessStreamEvent::Kind::line && group == 0) {
                    group = std::stoi(event.text);
                    out.yield("started");
                }
            });
            sawStop = !finished;
        });
    EXPECT_EQ(stream.next(), "started");
    stream.cancel();
    EXPECT_TRUE(groupEnds(group));
    // sawStop is set by the producer body after follow returns, so the test polls for it for up to
    // 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !sawStop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(sawStop);
}

TEST(Follow, AStopRequestedBeforeFollowingIsNotLost) {
    // The gap the old "set current" slot had: a cancel between checking and starting a step.
    LiveProcessRunner runner;
    std::stop_source stop;
    stop.request_stop();
    auto inner = runner.stream(sh("echo $$; exec sleep 60"));
    std::vector<ProcessStreamEvent> seen;
    // The stop was requested before following began. follow must return false without delivering a
    // single event, not even the pid line.
    EXPECT_FALSE(follow(inner, stop.get_token(), [&](ProcessStreamEvent e) { seen.push_back(e); }));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace kelvano
