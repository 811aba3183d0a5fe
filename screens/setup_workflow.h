#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "product/mac_look.h"
#include "screens/app_context.h"
#include "screens/changes_section.h"
#include "screens/domain_panel.h"
#include "screens/feedback_card.h"
#include "screens/scaffold.h"
#include "screens/step_sheet.h"
#include "screens/verification_report.h"
#include "screens/view.h"
#include "setup/claude_probes.h"
#include "setup/claude_verifier.h"
#include "setup/setup_stages.h"

namespace kelvano {

// The sheet of an approved Claude install: its steps, its buttons and its usage events.
StepSheet::Options claudeInstallOptions(const AppContext& context, const PendingInstall& install);

// The Claude setup: probing, the one-page diagnosis, then one screen per domain, where the user
// approves installs (run by the progress screen, shown over it as a sheet) or skips; then the
// paid-plan note, the verification, the further domains, the outcome and the feedback card.
//
// Steps and transitions:
//   loading ──(profile and probes done)──> diagnosisSummary ──Continue──> stage(first primary)
//   (or paidPlanNote when the workflow has no primary domain)
//   stage(id) ──(install succeeded, Skip, Continue when blocked, at once when ready)──> the next
//   domain of its placement, then paidPlanNote / keepGoingGate / outcome
//   paidPlanNote ──Got it──> verifying ──passed──> stage(first offer) (or keepGoingGate)
//                                      ──failed──> outcome
//   keepGoingGate ──Keep going──> stage(first optional) (or outcome); ──Finish here──> outcome
//   outcome ──answered──> nps (unless a score was submitted before) or home; nps ──Done──> home
// Back (the window's, or Escape) returns to the step the user saw before, a domain passed over
// never counted; from the first it leaves the workflow, as "Leave setup" does from any step.
class SetupWorkflowScreen final : public ScreenModel {
public:
    struct Step {
        enum class Kind {
            stage,
            loading,
            diagnosisSummary,
            paidPlanNote,
            verifying,
            keepGoingGate,
            outcome,
            nps
        };
        Kind kind = Kind::loading;
        std::string domainID;  // for `stage`
        bool operator==(const Step&) const = default;
    };

    using PendingInstall = kelvano::PendingInstall;

    explicit SetupWorkflowScreen(AppContext context) : context_(std::move(context)) {}
    std::string windowTitle() const override;
    Element render() override;
    void appear() override;
    bool back() override;

    const Step& step() const { return step_; }
    const std::optional<SetupWorkflow>& workflow() const { return workflow_; }
    const std::optional<PendingInstall>& pendingInstall() const { return pendingInstall_; }
    // The install sheet while an install is shown.
    StepSheet* progress() { return progress_.get(); }
    // The password dialog's title for the installs.
    static constexpr const char* kInstallPrompt = "Set up Claude Code";

    // "Homebrew" for "homebrew", …; otherwise the identifier.
    static std::string domainName(const std::string& domainID);
    static std::string statusText(SetupDiagnosisClassification classification);
    // The status as a coloured symbol, read out as its word.
    static Element statusMark(SetupDiagnosisClassification classification);

private:
    void load();
    void loaded(const MacLook& look);
    // The steps are decided afresh from a look at the Mac.
    void seen(const MacLook& look);
    // The Claude probes of the look the steps were decided from (none before the first).
    const ClaudeProbeBundle& probes() const;
    void emitDiagnosis();
    // Moves to `next`; the step left is where Back returns to, unless it was a wait.
    void go(Step next);
    void enterFirst(DomainPlacement placement, Step fallback);
    // Shows a domain; one that is already ready is passed over at once.
    void enterStage(const std::string& domainID);
    void advance(const std::string& domainID);
    // The user moves past a domain (Skip, or Continue where nothing can be done).
    void moveOn(const std::string& domainID);

    Element renderStep();
    // Where the user is: each group of domains with each one's state.
    Element place() const;
    Element renderStage();
    std::vector<Element> actionArea(const std::string& domainID);
    DomainPanel& panel(const std::string& domainID);
    bool homebrewInstalled() const;
    void startInstall(PendingInstall install);
    void installFinished(const BatchOutcome& outcome);
    // Probes the Mac again after an install, then moves past the domain.
    void reprobe(const std::string& domainID);
    void verify();
    void answerOutcome(bool resolved);
    Element renderOutcome();
    Element renderFeedback();

    AppContext context_;
    Step step_;
    std::optional<MacLook> look_;  // what the steps were decided from
    std::optional<SetupWorkflow> workflow_;
    VisitEvents visit_;
    std::vector<Step> seenBefore_;     // the steps Back returns to, the last one first
    std::set<std::string> skipped_;    // domains the user skipped this visit
    std::set<std::string> passed_;     // domains the user moved past without an install
    std::set<std::string> installed_;  // domains whose last install succeeded
    std::set<std::string> failed_;     // domains whose last install failed
    std::optional<ClaudeVerifier::Result> verifyResult_;
    VerificationReport verificationReport_;
    std::unique_ptr<NPSFeedbackCard> feedback_;
    ChangesSection changes_{context_};       // on the outcome
    CopyReportButton copyReport_{context_};  // on the outcome of a failed verification
    bool npsResolved_ = false;
    bool loadStarted_ = false;
    std::optional<std::string> reprobing_;  // the domain the Mac is looked at again for
    int verification_ = 0;                  // which verification a result answers
    std::optional<PendingInstall> pendingInstall_;
    std::unique_ptr<StepSheet> progress_;
    // Each domain's panel, made when the domain is first shown; it keeps the user's choices.
    std::map<std::string, std::unique_ptr<DomainPanel>> panels_;
};

}  // namespace kelvano
