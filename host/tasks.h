#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/process_runner.h"
#include "host/stream.h"

namespace kelvano {

// The threads of the project. None is detached: each belongs to a group that can ask all of them
// to stop (through their stop tokens) and waits for them, so nothing outlives its owner.
class TaskGroup {
public:
    TaskGroup() = default;
    // Asks every thread to stop and waits for them.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs `work` on a thread of its own. Its token is stopped by `requestStop`; once the group
    // has been asked to stop, new work starts with its token already stopped.
    void spawn(std::function<void(std::stop_token)> work);
    void requestStop();
    // Waits for every thread, including those started while waiting.
    void join();
    // Threads not yet ended.
    size_t running() const;

    // The process's own group: the threads behind streams (process output, remediation steps).
    // `shutDown` stops and joins it; the executables call it before they return.
    static TaskGroup& process();
    static void shutDown();

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void reapEnded();

    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    bool stopping_ = false;
};

// Runs `work` on a thread of the process's group and returns the stream it writes to. The stream
// ends when `work` returns. The work's stop token is stopped when `stop` is (the owner's request:
// the work still finishes its stream), when the consumer stops listening (by `cancel` or by
// dropping the stream) and when the process shuts down: that is the one way a step is cancelled.
template <class T>
Stream<T> produce(std::function<void(const StreamContinuation<T>&, std::stop_token)> work,
                  std::stop_token stop = {}) {
    auto [stream, out] = Stream<T>::make();
    auto source = std::make_shared<std::stop_source>();
    out.onTermination([source] { source->request_stop(); });
    TaskGroup::process().spawn(
        [work = std::move(work), out = out, source, stop](std::stop_token shutdown) {
            std::stop_callback forwardShutdown(shutdown, [&source] { source->request_stop(); });
            std::stop_callback forwardOwner(stop, [&source] { source->request_stop(); });
            work(out, source->get_token());
            out.finish();
        });
    return std::move(stream);
}

// Reads `inner` to its end on the calling thread, handing each element to `each`. A stop request
// cancels `inner`, also one made before the call: nothing is lost between checking and starting.
// False when it was stopped.
template <class T, class Each>
bool follow(Stream<T>& inner, const std::stop_token& stop, Each&& each) {
    std::stop_callback cancelInner(stop, [&inner] { inner.cancel(); });
    while (auto element = inner.next())
        each(std::move(*element));
    return !stop.stop_requested();
}

// Reads `inner` to its end on the calling thread, handing each element to `each`. A stop request,
// also one made before the call, asks its producer to stop and goes on reading: when this
// returns, the producer has ended, and with it the programs it ran. False when it was stopped.
template <class T, class Each>
bool followToEnd(Stream<T>& inner, const std::stop_token& stop, Each&& each) {
    std::stop_callback stopInner(stop, [&inner] { inner.requestStop(); });
    while (auto element = inner.next())
        each(std::move(*element));
    return !stop.stop_requested();
}

// Follows a step's stream (lines, then one `completed` or `canceled`) to its end and hands each
// line to `line`; the step's exit code, or nothing when it was cancelled or `stop` was requested.
// A stop waits for the step's programs to end.
std::optional<int32_t> followStep(Stream<StreamEvent>& step, const std::stop_token& stop,
                                  const std::function<void(std::string)>& line);

// Runs each piece of work at the same time and returns their results in order, once all have
// ended. The threads belong to the call: none outlives it, and each piece is handed `stop`, so
// the owner that stops it stops them all. The last piece runs on the calling thread.
template <class... Work>
std::tuple<std::invoke_result_t<Work, std::stop_token>...> parallel(std::stop_token stop,
                                                                    Work... work) {
    std::tuple<std::optional<std::invoke_result_t<Work, std::stop_token>>...> results;
    std::tuple<Work...> pieces(std::move(work)...);
    constexpr size_t count = sizeof...(Work);
    [&]<size_t... I>(std::index_sequence<I...>) {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        const auto start = [&]<size_t J>(std::integral_constant<size_t, J>) {
            if constexpr (J + 1 < count)
                threads.emplace_back([&] { std::get<J>(results) = std::get<J>(pieces)(stop); });
        };
        (start(std::integral_constant<size_t, I>{}), ...);
        std::get<count - 1>(results) = std::get<count - 1>(pieces)(stop);
        for (auto& thread : threads)
            thread.join();
    }
    (std::index_sequence_for<Work...>{});
    return std::apply([](auto&... each) { return std::tuple(std::move(*each)...); }, results);
}

// How a program followed to its end ended.
struct ProgramEnd {
    // Absent when it did not start; a program that was stopped gives the status it ended with (0
    // when it had finished its work as the stop came).
    std::optional<int32_t> exitCode;
    std::optional<std::string> launchError;  // why it could not start
    bool stopped = false;
};

// Runs `launch` as a stream on the calling thread and hands each output line to `line`. A stop
// request, also one made before the call, ends the program (its process group: SIGTERM, then
// SIGKILL after the grace) and returns once it has ended; nothing starts once stopped.
ProgramEnd followProgram(ProcessRunning& process, const ProcessLaunch& launch,
                         const std::stop_token& stop, const std::function<void(std::string)>& line);

}  // namespace kelvano
