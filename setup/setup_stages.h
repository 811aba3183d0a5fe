#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profile/system_profile.h"
#include "setup/claude_probes.h"
#include "setup/claude_remediation.h"

namespace kelvano {

enum class SetupDiagnosisClassification { ready, fixable, blocked, unknown };
const char* toString(SetupDiagnosisClassification classification);

struct SetupDiagnosis {
    std::string headline;
    std::string detail;
    SetupDiagnosisClassification classification = SetupDiagnosisClassification::unknown;
    bool operator==(const SetupDiagnosis&) const = default;
};

// How the workflow knows an action worked: by checking locally (running `claude --version`, say)
// or by the action's own successful completion.
enum class VerifyPolicy { localVerification, installCompletion };
const char* toString(VerifyPolicy policy);

struct SetupAction {
    std::string id;
    std::string displayLabel;
    std::string caption;
    VerifyPolicy verifyPolicy = VerifyPolicy::installCompletion;
    bool operator==(const SetupAction&) const = default;
};

// One setup domain: its diagnosis and the actions offered for it.
class SetupStage {
public:
    virtual ~SetupStage() = default;
    virtual const std::string& id() const = 0;
    virtual const SetupDiagnosis& diagnosis() const = 0;
    virtual const std::vector<SetupAction>& actions() const = 0;
};

struct BasicSetupStage final : SetupStage {
    std::string domainID;
    SetupDiagnosis stageDiagnosis;
    std::vector<SetupAction> stageActions;

    BasicSetupStage(std::string domainID, SetupDiagnosis diagnosis,
                    std::vector<SetupAction> actions)
        : domainID(std::move(domainID)),
          stageDiagnosis(std::move(diagnosis)),
          stageActions(std::move(actions)) {}
    const std::string& id() const override { return domainID; }
    const SetupDiagnosis& diagnosis() const override { return stageDiagnosis; }
    const std::vector<SetupAction>& actions() const override { return stageActions; }
    bool operator==(const BasicSetupStage& other) const {
        return domainID == other.domainID && stageDiagnosis == other.stageDiagnosis &&
               stageActions == other.stageActions;
    }
};

// `primary` domains are the main path walked step by step; `offer` ones are extras after it;
// `optional` ones are listed among further improvements.
enum class DomainPlacement { primary, offer, optional };
const char* toString(DomainPlacement placement);

struct WorkflowStep {
    std::shared_ptr<const SetupStage> stage;
    DomainPlacement placement = DomainPlacement::primary;
};

// The domains in workflow order; ids are unique.
struct SetupWorkflow {
    std::vector<WorkflowStep> steps;

    // The first step of `placement` (after `after`, when given) that is not ready. Nothing when
    // `after` is not a step of that placement.
    std::optional<std::string> nextNeedingAttention(
        DomainPlacement placement, const std::optional<std::string>& after = {}) const;
    std::vector<std::string> domainIDs(DomainPlacement placement) const;
    std::optional<DomainPlacement> placementOf(const std::string& id) const;
    std::optional<std::string> firstDomainID() const;
    std::optional<std::string> domainIDAfter(const std::string& id) const;
    const SetupStage* stage(const std::string& id) const;
};

// Which flow the welcome button opens.
enum class SetupFlow { diagnose, setupWorkflow };
const char* toString(SetupFlow flow);

// One setup domain, as the workflow, its screens and the runner know it. A new domain is one row
// of the table plus its panel on the screen.
struct SetupDomain {
    const char* id = "";
    // How the diagnosis summary names it; none where the product gives no name.
    const char* name = nullptr;
    // How the user's place in the workflow names it, where `name` does not.
    const char* stepName = nullptr;
    DomainPlacement placement = DomainPlacement::optional;
    // Its installs go through Homebrew, so they are offered only once Homebrew is there.
    bool needsHomebrew = true;
    // A failed install still moves past the domain, and a batch of several picks goes on past a
    // failed one (languages, the example projects, skills, MCP servers).
    bool movesOnAfterFailure = false;
    // Listed on the one-page diagnosis summary (of the primary domains).
    bool inSummary = true;
    // Offered only on Apple silicon (and when the processor could not be told).
    bool appleSiliconOnly = false;
    SetupDiagnosis (*diagnose)(const SystemProfile&, const ClaudeProbeBundle&) = nullptr;
    // What a `fixable` domain offers: these cases, or what `offer` works out when it is set.
    std::vector<ClaudeRemediation::Kind> installs = {};
    std::vector<ClaudeRemediation> (*offer)(const SystemProfile&,
                                            const ClaudeProbeBundle&) = nullptr;
};

// Every domain in workflow order, and one by id (nothing for an unknown id).
std::span<const SetupDomain> setupDomains();
const SetupDomain* setupDomain(std::string_view id);

// The catalogue of setup domains. Pure: it reads the profile and the probes and nothing else.
std::optional<SetupDiagnosis> diagnoseDomain(const std::string& id, const SystemProfile& profile,
                                             const ClaudeProbeBundle& probes);
std::vector<ClaudeRemediation> remediationsForDomain(const std::string& id,
                                                     const SystemProfile& profile,
                                                     const ClaudeProbeBundle& probes);
VerifyPolicy verifyPolicyFor(const ClaudeRemediation& remediation);
BasicSetupStage buildStage(const std::string& id, const SystemProfile& profile,
                           const ClaudeProbeBundle& probes);
std::vector<WorkflowStep> claudeCoreSteps(const SystemProfile& profile,
                                          const ClaudeProbeBundle& probes);
SetupWorkflow buildWorkflow(const SystemProfile& profile, const ClaudeProbeBundle& probes);

}  // namespace kelvano
