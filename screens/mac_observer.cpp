#include "screens/mac_observer.h"

namespace kelvano {

MacObserver::MacObserver(AppServices services, BackgroundWork& work)
    : services_(std::move(services)), work_(work) {}

void MacObserver::refresh(WorkOwner owner, LookScope scope,
                          std::function<void(const MacLook&)> seen) {
    const uint64_t look = ++begun_;
    work_.run<std::optional<MacLook>>(
        {life_.handle(), owner.stop},
        [services = services_, scope](std::stop_token stop) -> std::optional<MacLook> {
            MacLook result = lookAtMac(services, scope, stop);
            if (stop.stop_requested())
                return std::nullopt;
            return result;
        },
        [this, look, asker = owner.alive, seen = std::move(seen)](std::optional<MacLook> result) {
            if (!result)
                return;
            if (look > shown_) {
                shown_ = look;
                std::optional<ClaudeProbeBundle> claude = result->claude;
                if (!claude && current_)
                    claude = current_->claude;
                current_ = MacLook{result->profile, std::move(claude)};
            }
            if (!asker.expired())
                seen(*result);
        });
}

}  // namespace kelvano
