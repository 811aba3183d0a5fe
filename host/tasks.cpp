#include "host/tasks.h"

#include <cstdlib>

namespace kelvano {

TaskGroup::~TaskGroup() {
    requestStop();
    join();
}

void TaskGroup::reapEnded() {
    // Called with the lock held. An ended thread joins at once.
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->ended->load(std::memory_order_acquire)) {
            entry->thread.join();
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
}

void TaskGroup::spawn(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(mutex_);
    reapEnded();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    entries_.push_back(Entry{std::jthread([work = std::move(work), ended](std::stop_token stop) {
                                 work(std::move(stop));
                                 ended->store(true, std::memory_order_release);
                             }),
                             ended});
    if (stopping_)
        entries_.back().thread.request_stop();
}

void TaskGroup::requestStop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& entry : entries_)
        entry.thread.request_stop();
}

void TaskGroup::join() {
    // Threads may start others while we wait (a step starting a program), so take them in turns
    // and never hold the lock while joining.
    for (;;) {
        std::list<Entry> taken;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty())
                return;
            taken.swap(entries_);
        }
        for (auto& entry : taken)
            entry.thread.join();
    }
}

size_t TaskGroup::running() const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& entry : entries_)
        count += entry.ended->load(std::memory_order_acquire) ? 0 : 1;
    return count;
}

TaskGroup& TaskGroup::process() {
    // Never destroyed: a thread still running at exit must not find its group gone. `shutDown`
    // is the orderly end; it also runs at exit for a program that did not call it (a test), so
    // no thread is left unjoined and no child outlives the program.
    static TaskGroup* group = [] {
        auto* made = new TaskGroup();
        std::atexit([] { TaskGroup::shutDown(); });
        return made;
    }();
    return *group;
}

void TaskGroup::shutDown() {
    process().requestStop();
    process().join();
}

std::optional<int32_t> followStep(Stream<StreamEvent>& step, const std::stop_token& stop,
                                  const std::function<void(std::string)>& line) {
    std::optional<int32_t> code = -1;
    bool canceled = false;
    const bool finished = followToEnd(step, stop, [&](StreamEvent event) {
        if (event.kind == StreamEvent::Kind::output)
            line(std::move(event.text));
        else if (event.kind == StreamEvent::Kind::completed)
            code = event.exitCode;
        else
            canceled = true;
    });
    if (!finished || canceled)
        return std::nullopt;
    return code;
}

ProgramEnd followProgram(ProcessRunning& process, const ProcessLaunch& launch,
                         const std::stop_token& stop,
                         const std::function<void(std::string)>& line) {
    ProgramEnd end;
    if (stop.stop_requested()) {
        end.stopped = true;
        return end;
    }
    // The stop reaches the program as a stop request (a short grace before SIGKILL), not only as
    // a consumer that went away (a long one); the stream then ends with the program's status, so
    // what follows knows the program has ended.
    ProcessLaunch stopping = launch;
    const bool ownStop = !stopping.stop.stop_possible();
    if (ownStop)
        stopping.stop = stop;
    auto stream = process.stream(stopping);
    const auto each = [&](ProcessStreamEvent event) {
        switch (event.kind) {
            case ProcessStreamEvent::Kind::line:
                line(std::move(event.text));
                break;
            case ProcessStreamEvent::Kind::exited:
                end.exitCode = event.code;
                break;
            case ProcessStreamEvent::Kind::failedToStart:
                end.launchError = std::move(event.text);
                break;
        }
    };
    if (ownStop) {
        while (auto event = stream.next())
            each(std::move(*event));
        end.stopped = stop.stop_requested();
    } else {
        end.stopped = !follow(stream, stop, each);
    }
    return end;
}

}  // namespace kelvano
