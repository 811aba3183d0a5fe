#include "screens/app_context.h"

namespace kelvano {

BackgroundWork::~BackgroundWork() {
    tasks_.requestStop();
    tasks_.join();
}

void BackgroundWork::finished() {
    --pending_;
    if (onDelivered_)
        onDelivered_();
}

}  // namespace kelvano
