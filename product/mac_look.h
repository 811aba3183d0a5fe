#pragma once

#include <optional>
#include <stop_token>

#include "host/app_services.h"
#include "profile/system_profile.h"
#include "setup/claude_probes.h"

namespace kelvano {

// What is on this Mac, seen at one moment: the machine profile (with Java), and the Claude probes
// when they were asked for.
struct MacLook {
    SystemProfile profile;
    std::optional<ClaudeProbeBundle> claude;
    bool operator==(const MacLook&) const = default;
};

// What a look takes in: the profile alone, or the Claude probes besides.
enum class LookScope { profile, profileAndClaude };

// Looks at the Mac: every program it runs directly runs at the same time, and everything that
// needs the login shell's view is asked of one login shell. Every program ends when `stop` is
// stopped. Blocks, so it runs off the main thread; only reads; never fails.
MacLook lookAtMac(const AppServices& services, LookScope scope, std::stop_token stop = {});

}  // namespace kelvano
