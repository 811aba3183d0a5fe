#include "screens/app_context.h"

namespace kelvano {

Element webLink(PlatformActions* platform, std::string id, std::string label, std::string url) {
    std::string opened = url;
    return ui::link(std::move(id), std::move(label), std::move(url),
                    [platform, opened] { platform->openURL(opened); });
}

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
