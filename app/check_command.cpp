/*
 * Runs the system check and turns its result into either JSON for scripts or text for people.
 * runCheck looks at the Mac once for both the profile and the probes, builds the setup workflow
 * from them, takes the product's Java verdict, and asks the language detector about each known
 * language. The JSON and text functions only read that result. The product's flow decides what is
 * judged: the diagnose flow looks at the Java verdict alone, and any other flow looks at the
 * workflow steps.
 */
#include "app/check_command.h"

#include <algorithm>

#include "product/mac_look.h"

namespace kelvano {
namespace {

using Json = nlohmann::ordered_json;

// Missing text becomes JSON null rather than an empty string, so readers can tell absent from
// empty.
Json optionalText(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Each named flag becomes a boolean member; a name given twice keeps its later value.
Json flags(const std::vector<std::pair<const char*, bool>>& fields) {
    Json object = Json::object();
    for (const auto& [name, present] : fields)
        object[name] = present;
    return object;
}

}  // namespace

// The diagnose flow ignores the workflow. Other flows need every step classified ready, and an
// empty workflow counts as ready, since all_of holds over no steps.
bool CheckResult::allReady(const ProductConfig& product) const {
    if (product.flow() == SetupFlow::diagnose)
        return !java.needsFix();
    return std::all_of(workflow.steps.begin(), workflow.steps.end(), [](const WorkflowStep& step) {
        return step.stage->diagnosis().classification == SetupDiagnosisClassification::ready;
    });
}

CheckResult runCheck(const AppServices& services, const ProductConfig& product) {
    MacLook look = lookAtMac(services, LookScope::profileAndClaude);
    // When the look found no probes, a default bundle stands in. The workflow starts empty and is
    // filled below, once profile and probes sit in the result.
    CheckResult result{std::move(look.profile),
                       std::move(look.claude).value_or(ClaudeProbeBundle{}),
                       {},
                       Diagnosis::noErrorsFound()};
    // Built from the result's members, not from look, whose profile and probes have been moved out
    // by now.
    result.workflow = buildWorkflow(result.profile, result.probes);
    result.java = product.diagnosisProfile().diagnose(result.profile.javaState);
    const LanguageDetector languages{services.fs, services.root};
    // Every language in kAllLanguages gets an entry, whether it was detected or not, in that
    // list's order.
    for (const auto language : kAllLanguages)
        result.languages.emplace_back(language, languages.detect(language));
    return result;
}

Json profileJSON(const SystemProfile& profile) {
    Json jdks = Json::array();
    for (const auto& jdk : profile.javaState.installedJDKs) {
        Json jdkJSON{{"version", jdk.version},
                     {"vendor", jdk.vendor},
                     {"architecture", jdk.architecture},
                     {"path", jdk.path}};
        // The manager keys appear only for a JDK whose manager isn't none, so their absence stands
        // for none.
        if (jdk.manager != JDKManager::none) {
            jdkJSON["manager"] = jdkManagerName(jdk.manager);
            jdkJSON["managerVersion"] = jdk.managerVersion;
        }
        jdks.push_back(std::move(jdkJSON));
    }
    const auto& java = profile.javaState;
    // Key order follows insertion, since ordered_json keeps it; scripts read the keys by name, and
    // the schema version covers what they mean.
    return Json{
        {"architecture", architectureName(profile.architecture)},
        {"macosVersion",
         Json::array({profile.macosVersion.majorVersion, profile.macosVersion.minorVersion,
                      profile.macosVersion.patchVersion})},
        {"shell", profile.shell.description()},
        {"homebrewPrefix", optionalText(profile.homebrewPrefix)},
        {"sdkmanRoot", optionalText(profile.sdkmanRoot)},
        {"miseExecutable", optionalText(profile.miseExecutable)},
        {"jenvRoot", optionalText(profile.jenvRoot)},
        {"asdfRoot", optionalText(profile.asdfRoot)},
        {"xcodeCommandLineToolsPath", optionalText(profile.xcodeCommandLineToolsPath)},
        {"javaState", Json{{"whichJava", optionalText(java.whichJava)},
                           {"installedJDKs", std::move(jdks)},
                           {"jvmDirContents", java.jvmDirContents},
                           {"javaHomeInActiveShell", optionalText(java.javaHomeInActiveShell)}}},
        {"aiTooling", flags(profile.aiTooling.fields())},
        {"terminals", flags(profile.terminals.fields())},
        {"hasDeveloperTooling", hasDeveloperTooling(profile)},
    };
}

Json probesJSON(const ClaudeProbeBundle& probes) {
    return Json{
        {"pathVisibleClaudes", probes.pathVisibleClaudes},
        {"installedClaudeLocations", probes.installedClaudeLocations},
        {"versionOutput", optionalText(probes.versionOutput)},
        {"versionExitCode", probes.versionExitCode ? Json(*probes.versionExitCode) : Json(nullptr)},
        {"codexCLIPresent", probes.codexCLIPresent},
        {"shellConfigured", probes.shellConfigured},
        {"agentDocNeeded", probes.agentDocNeeded},
        {"projectExists", probes.projectExists},
        {"ghPresent", probes.ghPresent},
        {"gitIdentitySet", probes.gitIdentitySet},
        {"ghAuthed", probes.ghAuthed},
        {"distinctClaudeLocations", probes.distinctClaudeLocations()},
    };
}

// Returns an array rather than an object. Each step carries its placement, its diagnosis and the
// actions its stage offers, in workflow order.
Json workflowJSON(const SetupWorkflow& workflow) {
    Json steps = Json::array();
    for (const auto& step : workflow.steps) {
        const SetupStage& stage = *step.stage;
        Json actions = Json::array();
        for (const auto& action : stage.actions()) {
            actions.push_back(Json{{"id", action.id},
                                   {"displayLabel", action.displayLabel},
                                   {"caption", action.caption},
                                   {"verifyPolicy", toString(action.verifyPolicy)}});
        }
        steps.push_back(Json{{"id", stage.id()},
                             {"placement", toString(step.placement)},
                             {"classification", toString(stage.diagnosis().classification)},
                             {"headline", stage.diagnosis().headline},
                             {"detail", stage.diagnosis().detail},
                             {"actions", std::move(actions)}});
    }
    return steps;
}

Json javaJSON(const Diagnosis& diagnosis) {
    return Json{{"diagnosis", diagnosis.telemetryCode()},
                {"headline", diagnosis.headline()},
                {"detail", diagnosis.detail()}};
}

Json languagesJSON(const std::vector<std::pair<KelvanoLanguage, LanguageDetection>>& languages) {
    Json list = Json::array();
    for (const auto& [language, detection] : languages) {
        const auto status = detection.statusText();
        // The language is written by its raw value rather than its display name, so the value
        // stays stable for scripts.
        list.push_back(Json{{"language", rawValue(language)},
                            {"detection", detection.code()},
                            {"statusText", status ? Json(*status) : Json(nullptr)}});
    }
    return list;
}

Json checkReportJSON(const CheckResult& result) {
    return Json{
        {"schemaVersion", kJSONSchemaVersion}, {"profile", profileJSON(result.profile)},
        {"probes", probesJSON(result.probes)},  {"workflow", workflowJSON(result.workflow)},
        {"java", javaJSON(result.java)},        {"languages", languagesJSON(result.languages)},
    };
}

std::string checkReportText(const CheckResult& result, const ProductConfig& product) {
    std::string report;
    // Writes the mark and headline on one line. The detail goes indented beneath only when
    // showDetail is set and the detail is not empty.
    const auto item = [&](const char* mark, const std::string& headline, const std::string& detail,
                          bool showDetail) {
        report += std::string(mark) + " " + headline + "\n";
        if (showDetail && !detail.empty())
            report += "    " + detail + "\n";
    };
    if (product.flow() == SetupFlow::diagnose) {
        const bool fine = !result.java.needsFix();
        // The Java verdict always shows its detail, whether it needs a fix or not.
        item(fine ? "✓" : "!", result.java.headline(), result.java.detail(), true);
        return report;
    }
    const std::pair<DomainPlacement, const char*> sections[] = {
        {DomainPlacement::primary, "Main steps"},
        {DomainPlacement::offer, "Extras"},
        {DomainPlacement::optional, "Further improvements"}};
    for (const auto& [placement, title] : sections) {
        // A blank line separates sections, except before the first. A section with no domains
        // still prints its title.
        report += std::string(report.empty() ? "" : "\n") + title + "\n";
        for (const auto& id : result.workflow.domainIDs(placement)) {
            const SetupDiagnosis& diagnosis = result.workflow.stage(id)->diagnosis();
            // Starts as "?", and unknown leaves it that way; each other classification overwrites
            // it with its own mark.
            const char* mark = "?";
            switch (diagnosis.classification) {
                case SetupDiagnosisClassification::ready:
                    mark = "✓";
                    break;
                case SetupDiagnosisClassification::fixable:
                    mark = "+";
                    break;
                case SetupDiagnosisClassification::blocked:
                    mark = "!";
                    break;
                case SetupDiagnosisClassification::unknown:
                    break;
            }
            // Ready domains hide their detail, so only what still needs something is explained.
            item(mark, diagnosis.headline, diagnosis.detail,
                 diagnosis.classification != SetupDiagnosisClassification::ready);
        }
    }
    report += "\nLanguages\n";
    for (const auto& [language, detection] : result.languages)
        report += std::string("  ") + displayName(language) + ": " +
                  detection.statusText().value_or("not installed") + "\n";
    report += "\n✓ ready   + the assistant can set it up   ! needs you   ? couldn't tell\n";
    return report;
}

}  // namespace kelvano
