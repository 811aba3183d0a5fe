#pragma once

#include <optional>
#include <stop_token>

#include "host/app_services.h"
#include "profile/system_profile.h"
#include "setup/claude_probes.h"

namespace kelvano {

// What the set-up is decided from: the machine profile and the Claude probes.
struct SetupSnapshot {
    std::optional<SystemProfile> profile;  // absent only in fixture mode without a profile
    ClaudeProbeBundle probes;
};

// Profiles the Mac and runs the Claude probes at the same time, for `check`, the first load of
// the setup workflow and its re-probe after an install alike. In fixture mode the profile is
// `fixtureProfile` instead of a fresh one. Every program it starts ends when `stop` is stopped.
// Blocks, so it runs off the main thread.
SetupSnapshot probeSetup(const AppServices& services, std::stop_token stop = {},
                         const std::optional<SystemProfile>& fixtureProfile = std::nullopt);

}  // namespace kelvano
