#include "host/main_queue.h"

namespace kelvano {

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    posted_.notify_all();
}

void ManualMainQueue::waitForWork() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return !pending_.empty(); });
}

int ManualMainQueue::drain() {
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return ran;
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
        ++ran;
    }
}

bool ManualMainQueue::isEmpty() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
}

}  // namespace kelvano
