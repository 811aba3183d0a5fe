#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "host/main_queue.h"
#include "screens/mac_observer.h"

namespace kelvano::testing {

// A Mac that always looks the same: every refresh hands back the one look, on the main queue as
// a real look would arrive, without running anything.
class SnapshotMac final : public MacObserving {
public:
    SnapshotMac(MainQueue& main, MacLook look) : main_(main), look_(std::move(look)) {}

    const std::optional<MacLook>& current() const override { return look_; }
    void refresh(WorkOwner owner, LookScope, std::function<void(const MacLook&)> seen) override {
        ++refreshes_;
        main_.post([this, alive = owner.alive, seen = std::move(seen)] {
            if (!alive.expired())
                seen(*look_);
        });
    }
    int refreshes() const { return refreshes_; }

private:
    MainQueue& main_;
    std::optional<MacLook> look_;
    int refreshes_ = 0;
};

}  // namespace kelvano::testing
