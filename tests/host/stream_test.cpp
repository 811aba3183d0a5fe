/*
 * Tests the channel between a producer and a consumer: `Stream<int>::make()` returns a consumer
 * `Stream` and a producer `StreamContinuation` that share one buffer. The producer calls `yield`
 * and `finish`, and the consumer reads with `next` or `collect`. Either side can end the channel
 * through `finish`, `cancel`, `requestStop` or by dropping the stream, and the action passed to
 * `onTermination` runs once, whenever it was installed. The last test covers `parallel` from
 * host/tasks.h, which runs several stop-aware functions at the same time.
 */
#include "host/stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/tasks.h"

namespace kelvano {
namespace {

TEST(Stream, DeliversInOrderThenEnds) {
    auto [stream, continuation] = Stream<int>::make();
    // The init-capture gives the producer thread its own copy of the continuation handle, while
    // the main thread keeps reading from the stream.
    std::thread producer([continuation = continuation] {
        for (int i = 0; i < 10000; ++i)
            continuation.yield(i);
        continuation.finish();
    });
    // `collect` returns only after `finish`, so the thread is joined once every one of the 10000
    // values has been read, in the order they were yielded.
    const auto all = stream.collect();
    producer.join();
    ASSERT_EQ(all.size(), 10000u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(all[i], i);
}

// Each case ends the stream in its own way, and then the loop calls `finish` again, so every case
// ends the stream at least twice while the action must still count one run.
TEST(Stream, TerminationActionRunsExactlyOnce) {
    struct Case {
        const char* name;
        std::function<void(Stream<int>&, const StreamContinuation<int>&)> end;
    };
    const Case cases[] = {
        {"producer finishes", [](auto&, auto& c) { c.finish(); }},
        {"consumer cancels", [](auto& s, auto&) { s.cancel(); }},
        {"finish then cancel",
         [](auto& s, auto& c) {
             c.finish();
             s.cancel();
         }},
        {"cancel then finish",
         [](auto& s, auto& c) {
             s.cancel();
             c.finish();
         }},
        {"consumer drops the stream", [](auto& s, auto&) { auto gone = std::move(s); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto [stream, continuation] = Stream<int>::make();
        int runs = 0;
        continuation.onTermination([&] { ++runs; });
        testCase.end(stream, continuation);
        continuation.finish();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(continuation.isTerminated());
    }
}

TEST(Stream, ActionInstalledAfterTheEndRunsAtOnce) {
    auto [stream, continuation] = Stream<int>::make();
    continuation.finish();
    bool ran = false;
    // The stream has already ended, so `onTermination` runs the action during this call rather
    // than storing it.
    continuation.onTermination([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Stream, CancelledStreamDropsBufferedElementsAndRefusesNewOnes) {
    auto [stream, continuation] = Stream<int>::make();
    continuation.yield(1);
    stream.cancel();
    // After a cancel `yield` returns false, and the 1 buffered before the cancel is dropped too,
    // so `next` gives nothing rather than 1.
    EXPECT_FALSE(continuation.yield(2));
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(Stream, CancelWakesABlockedConsumer) {
    auto [stream, continuation] = Stream<int>::make();
    // Starting `got` at 42 means a `nullopt` result shows that `next` really returned. The cancel
    // may land before or after the consumer blocks, and both orders must end with `nullopt`.
    std::optional<int> got = 42;
    std::thread consumer([&stream = stream, &got] { got = stream.next(); });
    stream.cancel();
    consumer.join();
    EXPECT_EQ(got, std::nullopt);
}

TEST(Stream, FlatMapMapsAndStoppingItStopsTheSource) {
    auto [stream, continuation] = Stream<int>::make();
    bool sourceEnded = false;
    continuation.onTermination([&] { sourceEnded = true; });
    continuation.yield(1);
    continuation.yield(2);
    // `flatMap` takes the stream by rvalue and spreads each n into n copies of its decimal text: 1
    // gives "1", and 2 gives "2", "2". Cancelling the derived stream must reach the source and run
    // its termination action.
    auto doubled = std::move(stream).flatMap<std::string>(
        [](int n) { return std::vector<std::string>(n, std::to_string(n)); });
    EXPECT_EQ(doubled.next(), "1");
    EXPECT_EQ(doubled.next(), "2");
    EXPECT_EQ(doubled.next(), "2");
    EXPECT_FALSE(sourceEnded);
    doubled.cancel();
    EXPECT_TRUE(sourceEnded);
}

// A stop request reaches the producer at once, and the consumer still reads what the producer
// sends as it stops, and its end.
TEST(Stream, RequestStopRunsTheTerminationOnceAndKeepsTheStreamOpen) {
    auto [stream, out] = Stream<int>::make();
    int terminations = 0;
    out.onTermination([&terminations] { ++terminations; });
    out.yield(1);
    // The second request must not run the action again. Unlike `cancel`, the request leaves the
    // buffer open, so the later yield succeeds and `collect` returns both values.
    stream.requestStop();
    stream.requestStop();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(out.yield(2));  // the producer's last word
    out.finish();
    EXPECT_EQ(stream.collect(), (std::vector<int>{1, 2}));
    EXPECT_EQ(terminations, 1);
    // An action installed after the request runs at once: the request is not lost.
    auto [late, lateOut] = Stream<int>::make();
    late.requestStop();
    bool ran = false;
    lateOut.onTermination([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

// The pieces run at the same time (each waits to see the other start) and their results come
// back in order; each is handed the owner's stop.
TEST(Parallel, RunsThePiecesTogetherAndReturnsTheirResultsInOrder) {
    std::atomic<int> started = 0;
    // Each piece counts itself in and then spins for up to 10 seconds until both have arrived. If
    // the pieces ran one after the other, the first would time out and return false.
    const auto meet = [&started] {
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return started.load() >= 2;
    };
    std::stop_source owner;
    // The stop is requested before `parallel` is called: the pieces still run and give results,
    // and the third piece sees the request on the token it is handed.
    owner.request_stop();
    auto [first, second, third] = parallel(
        owner.get_token(), [&](std::stop_token) { return meet(); },
        [&](std::stop_token) { return std::string(meet() ? "met" : "alone"); },
        [](std::stop_token stop) { return stop.stop_requested(); });
    EXPECT_TRUE(first);
    EXPECT_EQ(second, "met");
    EXPECT_TRUE(third);
}

}  // namespace
}  // namespace kelvano
