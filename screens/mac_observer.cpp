#include "screens/mac_observer.h"

namespace kelvano {

MacObserver::MacObserver(AppServices services, const ProductConfig& product, BackgroundWork& work)
    : services_(std::move(services)),
      scope_(product.flow() == SetupFlow::setupWorkflow ? LookScope::profileAndClaude
                                                        : LookScope::profile),
      work_(work) {}

void MacObserver::refresh(WorkOwner owner, std::function<void(const MacLook&)> seen) {
    const uint64_t look = ++begun_;
    work_.run<MacLook>(
        {life_.handle(), owner.stop},
        [services = services_, scope = scope_](std::stop_token stop) {
            return lookAtMac(services, scope, std::move(stop));
        },
        [this, look, asker = owner.alive, seen = std::move(seen)](MacLook result) {
            if (look > shown_) {
                shown_ = look;
                current_ = std::move(result);
            }
            if (!asker.expired())
                seen(look == shown_ ? *current_ : result);
        });
}

}  // namespace kelvano
