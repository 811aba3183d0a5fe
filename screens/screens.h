#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "profile/language_detector.h"
#include "screens/app_context.h"
#include "screens/feedback_card.h"
#include "screens/setup_action_progress.h"
#include "screens/view.h"
#include "setup/claude_probes.h"
#include "screens/verification_report.h"
#include "setup/claude_verifier.h"
#include "setup/setup_probe.h"
#include "setup/setup_stages.h"

namespace kelvano {

// The frame of a guided screen: large semibold title, explainer, the content, and the article
// link at the foot.
struct ScreenScaffold {
    std::string title;
    std::string explainer;
    std::optional<std::string> titleAccessibilityIdentifier;
    std::optional<std::string> explainerAccessibilityIdentifier;
    std::vector<Element> content;

    Element render(const AppContext& context) const;
};

// Asked once per Mac: what the app does and what it records.
class ConsentScreen final : public ScreenModel {
public:
    ConsentScreen(AppContext context, std::function<void()> onContinue)
        : context_(std::move(context)), onContinue_(std::move(onContinue)) {}
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;

private:
    void proceed();
    AppContext context_;
    std::function<void()> onContinue_;
};

// The base of the stack: the product's headline and its start button.
class WelcomeScreen final : public ScreenModel {
public:
    explicit WelcomeScreen(AppContext context) : context_(std::move(context)) {}
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;

private:
    AppContext context_;
};

// A screen of the flow that this build does not have yet says so, plainly.
class PlaceholderScreen final : public ScreenModel {
public:
    PlaceholderScreen(AppContext context, std::string name)
        : context_(std::move(context)), name_(std::move(name)) {}
    std::string windowTitle() const override { return "Not available yet"; }
    Element render() override;

private:
    AppContext context_;
    std::string name_;
};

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

    // One approved batch, waiting for (or shown in) the progress screen.
    struct PendingInstall {
        std::string id;
        std::string title;
        std::vector<ClaudeRemediation> remediations;
        bool continuesPastFailure = false;
    };

    explicit SetupWorkflowScreen(AppContext context) : context_(std::move(context)) {}
    std::string windowTitle() const override;
    Element render() override;
    void appear() override;

    const Step& step() const { return step_; }
    const std::optional<SetupWorkflow>& workflow() const { return workflow_; }
    const std::optional<PendingInstall>& pendingInstall() const { return pendingInstall_; }
    // The progress sheet while an install is shown.
    SetupActionProgressScreen* progress() { return progress_.get(); }

    // "Homebrew" for "homebrew", …; otherwise the identifier.
    static std::string domainName(const std::string& domainID);
    static std::string statusText(SetupDiagnosisClassification classification);

private:
    void load();
    void loaded(SetupSnapshot result);
    void emitDiagnosis();
    void enterFirst(DomainPlacement placement, Step fallback);
    // Shows a domain; one that is already ready is passed over at once.
    void enterStage(const std::string& domainID);
    void advance(const std::string& domainID);

    Element renderStage();
    std::vector<Element> actionArea(const std::string& domainID);
    bool homebrewInstalled() const;
    void startInstall(PendingInstall install);
    void installFinished(SetupActionProgressScreen::Outcome outcome);
    // Probes the Mac again after an install, then moves past the domain.
    void reprobe(const std::string& domainID);
    void verify();
    void answerOutcome(bool resolved);
    Element renderOutcome();
    Element renderFeedback();

    AppContext context_;
    Step step_;
    std::optional<SystemProfile> profile_;
    std::optional<ClaudeProbeBundle> probes_;
    std::optional<SetupWorkflow> workflow_;
    bool didEmitDiagnosis_ = false;
    bool didEmitConflict_ = false;
    std::optional<ClaudeVerifier::Result> verifyResult_;
    VerificationReport verificationReport_;
    std::unique_ptr<NPSFeedbackCard> feedback_;
    bool npsResolved_ = false;
    bool loadStarted_ = false;
    bool reprobing_ = false;
    std::optional<PendingInstall> pendingInstall_;
    std::unique_ptr<SetupActionProgressScreen> progress_;
    std::set<KelvanoLanguage> selectedLanguages_;
    std::set<std::string> selectedSkills_;
    bool didSeedSkills_ = false;
    std::set<std::string> selectedMCP_;
    std::map<std::string, std::string> mcpAPIKeys_;
    std::string gitName_;
    std::string gitEmail_;
};

// The window's root: consent until it is given, then the stack of screens on the welcome screen.
// Profiles the Mac in the background once the stack appears and reports the launch.
class RootFlow {
public:
    explicit RootFlow(AppContext context);
    RootFlow(const RootFlow&) = delete;
    RootFlow& operator=(const RootFlow&) = delete;

    bool hasConsented() const { return hasConsented_; }
    ScreenModel& current();
    std::string windowTitle() { return current().windowTitle(); }
    Element render() { return current().render(); }
    // The window has been shown.
    void appear();
    bool canGoBack() const { return hasConsented_ && !context_.navigation->path().empty(); }
    void goBack() { context_.navigation->pop(); }
    const AppContext& context() const { return context_; }

    // What each entry of the stack shows.
    std::unique_ptr<ScreenModel> makeScreen(const Screen& screen);

private:
    void consented();
    void stackAppeared();
    void syncStack();

    AppContext context_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool hasConsented_ = false;
    bool stackShown_ = false;
    std::unique_ptr<ConsentScreen> consent_;
    std::unique_ptr<WelcomeScreen> welcome_;
    std::vector<std::unique_ptr<ScreenModel>> stack_;
};

}  // namespace kelvano
