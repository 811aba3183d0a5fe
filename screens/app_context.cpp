#include "screens/app_context.h"

namespace kelvano {

BackgroundWork::~BackgroundWork() {
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

void BackgroundWork::finished() {
    --pending_;
    if (onDelivered_)
        onDelivered_();
}

}  // namespace kelvano
