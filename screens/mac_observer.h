#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "host/app_services.h"
#include "product/mac_look.h"
#include "screens/app_context.h"

namespace kelvano {

// What is on this Mac, for every screen: the one owner of the machine profile and the probes.
// The root flow holds it; screens read the latest look and ask for a fresh one when they need
// it (on arriving, after a change). Main thread only.
class MacObserving {
public:
    virtual ~MacObserving() = default;
    // The latest look; nothing before the first has come in.
    virtual const std::optional<MacLook>& current() const = 0;
    // Looks at the Mac again in the background, at what `scope` names. Once the look is in,
    // `seen` runs with it on the main thread while `owner` exists, and it becomes `current` (a
    // look without the Claude probes keeps those of the one before). A look that `owner` stopped
    // half-way is dropped: it would say that nothing is installed.
    virtual void refresh(WorkOwner owner, LookScope scope,
                         std::function<void(const MacLook&)> seen) = 0;
};

// Looks at the Mac of the services' system root (`lookAtMac`).
class MacObserver final : public MacObserving {
public:
    MacObserver(AppServices services, BackgroundWork& work);

    const std::optional<MacLook>& current() const override { return current_; }
    void refresh(WorkOwner owner, LookScope scope,
                 std::function<void(const MacLook&)> seen) override;

private:
    AppServices services_;
    BackgroundWork& work_;
    std::optional<MacLook> current_;
    // Looks may come in out of order: a look replaces `current_` only when it began later.
    uint64_t begun_ = 0;
    uint64_t shown_ = 0;
    Lifetime life_;
};

}  // namespace kelvano
