#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvano {

// The thread that owns screen state. Background work hands its results back through `post`;
// the window implements it on its event loop.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

// A main queue that runs nothing until it is drained: tests post, then drain on their own thread,
// so no test sleeps to wait for work.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;
    // Runs posted work, including work posted while draining, until none is left. Returns how
    // many items ran.
    int drain();
    bool isEmpty() const;
    // Blocks until something has been posted (returns at once when something is waiting).
    void waitForWork();

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> pending_;
};

}  // namespace kelvano
