#pragma once

#include <nlohmann/json.hpp>

#include "host/app_services.h"
#include "java/java_diagnosis.h"
#include "product/product_config.h"
#include "profile/language_detector.h"
#include "profile/system_profile.h"
#include "setup/claude_probes.h"
#include "setup/setup_stages.h"

namespace kelvano {

// What the system check found: the machine profile and the Claude probes, taken together, the
// setup domains they make, and the product's Java verdict.
struct CheckResult {
    SystemProfile profile;
    ClaudeProbeBundle probes;
    SetupWorkflow workflow;
    Diagnosis java = Diagnosis::noErrorsFound();
    std::vector<std::pair<KelvanoLanguage, LanguageDetection>> languages;

    // Every domain is ready (for the Claude product) or the Java verdict needs no fix (for the
    // Java product).
    bool allReady(const ProductConfig& product) const;
};

// Profiles the Mac and gathers the Claude probes at the same time, then diagnoses.
CheckResult runCheck(const AppServices& services, const ProductConfig& product);

// The version of the JSON that `check --json` and the plan commands print. Fields are added
// without changing it; one removed, renamed or given another meaning raises it.
inline constexpr int kJSONSchemaVersion = 1;

// The check as one JSON object: `profile` and `probes`, under the engine's field names. Scripts
// and tests read it, so its names stay stable.
nlohmann::ordered_json checkReportJSON(const CheckResult& result);
nlohmann::ordered_json profileJSON(const SystemProfile& profile);
nlohmann::ordered_json probesJSON(const ClaudeProbeBundle& probes);
nlohmann::ordered_json workflowJSON(const SetupWorkflow& workflow);
nlohmann::ordered_json javaJSON(const Diagnosis& diagnosis);
nlohmann::ordered_json languagesJSON(
    const std::vector<std::pair<KelvanoLanguage, LanguageDetection>>& languages);

// The check as a person reads it: each domain with a mark for its state, the headline, and the
// detail under anything not ready; for the Java product, the Java verdict.
std::string checkReportText(const CheckResult& result, const ProductConfig& product);

}  // namespace kelvano
