#pragma once

#include <optional>

#include "setup/claude_verifier.h"
#include "telemetry/events.h"

namespace kelvano {

// Reports the first verification of a screen, and only that one.
class VerificationReport {
public:
    // The event for `result`, or nothing when this screen has already reported.
    std::optional<events::Event> take(const ClaudeVerifier::Result& result);

private:
    bool reported_ = false;
};

}  // namespace kelvano
