#pragma once

#include <nlohmann/json.hpp>

#include "host/app_services.h"
#include "profile/system_profile.h"
#include "setup/claude_probes.h"

namespace kelvano {

// What the system check found: the machine profile and the Claude probes, taken together.
struct CheckResult {
    SystemProfile profile;
    ClaudeProbeBundle probes;
};

// Profiles the Mac and gathers the Claude probes at the same time.
CheckResult runCheck(const AppServices& services);

// The check as one JSON object: `profile` and `probes`, under the engine's field names. Scripts
// and tests read it, so its names stay stable.
nlohmann::ordered_json checkReportJSON(const CheckResult& result);
nlohmann::ordered_json profileJSON(const SystemProfile& profile);
nlohmann::ordered_json probesJSON(const ClaudeProbeBundle& probes);

// The check as a person reads it.
std::string checkReportText(const CheckResult& result);

}  // namespace kelvano
