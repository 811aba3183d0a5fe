#include "screens/audit.h"

#include "mac/install_kit.h"
#include "screens/engine_events.h"
#include "screens/mac_observer.h"
#include "screens/scaffold.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

constexpr const char* kWarpCask = "warp";

// A finished frame with the identifier the stage is found by.
Element identified(Element element, std::string id) {
    element.id = std::move(id);
    return element;
}

Element mark(const std::string& symbol, const std::string& tint, std::string text) {
    return ui::row({ui::symbol(symbol, tint), ui::text(std::move(text))});
}

// The profile of the latest look at the Mac; an empty one before any look is in.
const SystemProfile& seenProfile(const AppContext& context) {
    static const SystemProfile none;
    const auto& look = context.mac->current();
    return look ? look->profile : none;
}

// MARK: Stage views

class Stage1View final : public AuditStageView {
public:
    using AuditStageView::AuditStageView;

private:
    Element renderStage() override {
        const ProductURLs& urls = context_.product->urls();
        ScreenScaffold frame{"System check", "Here's what we found.", {}, {}, {}};
        if (!profile_.homebrewPrefix) {
            const std::string script =
                InstallAddresses::on(context_.services).homebrewInstallScript;
            frame.content.push_back(ui::text("We'll run the official Homebrew install script:"));
            frame.content.push_back(ui::text("/bin/bash -c \"$(curl -fsSL " + script + ")\"",
                                             Style::monospaced, "audit-homebrew-command"));
            frame.content.push_back(ui::secondaryText(
                "This is the same command you'd run from Terminal — we're just running it for "
                "you. macOS will prompt you for your password. Homebrew will also install Xcode "
                "Command Line Tools as part of its setup if they aren't already installed.",
                Style::callout));
            frame.content.push_back(ui::row(
                {ui::button("audit-install-homebrew", "Install Homebrew (recommended)",
                            Role::prominent, [this] { install(Remediation::installHomebrew()); }),
                 ui::button("audit-foundations-later", "Maybe later", Role::bordered, [this] {
                     skippedByUser(Stage1Foundations::kID);
                     advance();
                 })}));
        } else if (!profile_.xcodeCommandLineToolsPath) {
            frame.content.push_back(mark("✗", "red", "Xcode Command Line Tools missing."));
            frame.content.push_back(ui::text(
                "Homebrew is installed but Xcode Command Line Tools aren't — this is unusual. Run "
                "`xcode-select --install` in Terminal, or read the install guide."));
            frame.content.push_back(
                ui::labelled(outboundLink("audit-clt-guide", "Read the article on Tallowby →",
                                          "Xcode CLT install guide", urls.commandLineTools),
                             "Xcode CLT install guide"));
        }
        if (profile_.architecture == Architecture::appleSilicon &&
            macosReleasesBehind(profile_) >= 2) {
            frame.content.push_back(
                mark("→", "", "Your macOS is several versions behind the current release."));
            frame.content.push_back(
                ui::labelled(outboundLink("audit-macos-guide", "How to update macOS →",
                                          "macOS upgrade guide", urls.macosUpgrade),
                             "macOS upgrade guide"));
        }
        // Continue is the default unless there is Homebrew to install.
        frame.content.push_back(ui::button(
            "audit-stage-skip", "Continue",
            profile_.homebrewPrefix ? Role::prominent : Role::bordered, [this] { advance(); }));
        return identified(frame.render(context_), "audit-stage-foundations");
    }
};

class Stage2View final : public AuditStageView {
public:
    using AuditStageView::AuditStageView;

private:
    Element renderStage() override {
        const std::string affiliate = context_.product->urls().warpAffiliate;
        ScreenScaffold frame{"Try Warp — the AI-assisted terminal",
                             "Warp is a modern macOS terminal with a better interface. AI "
                             "assistance helps you learn and remember terminal commands. It's the "
                             "terminal we recommend for Mac.",
                             {},
                             {},
                             {}};
        frame.content.push_back(
            ui::button("audit-install-warp", "Install Warp (recommended)", Role::prominent, [this] {
                install(profile_.homebrewPrefix ? Remediation::installWarpViaBrew(kWarpCask)
                                                : Remediation::installHomebrewThenWarp(kWarpCask));
            }));
        frame.content.push_back(outboundLink("audit-warp-learn-more", "Learn more about Warp →",
                                             "Warp", affiliate, true));
        frame.content.push_back(
            ui::button("audit-terminal-later", "Maybe later", Role::bordered, [this] {
                skippedByUser(Stage2Terminal::kID);
                advance();
            }));
        frame.content.push_back(
            ui::row({ui::secondaryText("We may earn a commission if you install Warp through ",
                                       Style::footnote),
                     outboundLink("audit-warp-disclosure-link", "Warp", "Warp", affiliate),
                     ui::secondaryText(". Our recommendation is editorial.", Style::footnote)}));
        return identified(frame.render(context_), "audit-stage-terminal");
    }
};

}  // namespace

const char* toString(StageDecision decision) {
    switch (decision) {
        case StageDecision::rendered:
            return "rendered";
        case StageDecision::skippedAlreadyOk:
            return "skipped_already_ok";
        case StageDecision::skippedMissingBlocked:
            return "skipped_missing_blocked";
    }
    return "rendered";
}

int macosReleasesBehind(const SystemProfile& profile) {
    return kCurrentMacOSMajor - profile.macosVersion.majorVersion;
}

// MARK: Stage view

AuditStageView::AuditStageView(AppContext context, SystemProfile profile,
                               std::function<void()> onAdvance, ProfileRefresh onProfileRefresh)
    : context_(std::move(context)),
      profile_(std::move(profile)),
      onAdvance_(std::move(onAdvance)),
      onProfileRefresh_(std::move(onProfileRefresh)) {}

Element AuditStageView::render() {
    Element stage = renderStage();
    if (sheet_)
        return ui::withSheet(std::move(stage), sheet_->render(), "remediation-sheet");
    if (refreshing_)
        return ui::column({ui::disabled(std::move(stage)),
                           ui::progress("Checking your Mac again…", "audit-refreshing")});
    return stage;
}

void AuditStageView::install(const Remediation& remediation) {
    if (sheet_ || refreshing_)
        return;
    context_.telemetry->track(
        events::remediationApplied(remediation.id(), remediation.telemetryMethod()));
    sheet_ = std::make_unique<JavaFixSheet>(
        context_, remediation,
        [this](JavaFixSheet::Outcome outcome) { sheetFinished(std::move(outcome)); });
    sheet_->appear();
}

void AuditStageView::sheetFinished(JavaFixSheet::Outcome outcome) {
    // The sheet is still on the call stack: it goes once the main queue has moved on.
    context_.main->post([gone = std::shared_ptr<JavaFixSheet>(std::move(sheet_))] {});
    switch (outcome.kind) {
        case JavaFixSheet::Outcome::Kind::success:
            if (!onProfileRefresh_)
                return advance();
            refreshing_ = true;
            return onProfileRefresh_([this, alive = lifetime()] {
                if (alive.expired())
                    return;
                refreshing_ = false;
                advance();
            });
        case JavaFixSheet::Outcome::Kind::failure:
            return advance();
        case JavaFixSheet::Outcome::Kind::canceled:
            return;  // the stage stays, to choose again
    }
}

void AuditStageView::skippedByUser(const std::string& stageID) {
    context_.telemetry->track(events::auditStageSkippedByUser(stageID));
}

Element AuditStageView::outboundLink(std::string id, std::string label, std::string tool,
                                     std::string url, bool advances) {
    const std::string opened = url;
    return ui::link(std::move(id), std::move(label), std::move(url),
                    [this, tool = std::move(tool), opened, advances] {
                        context_.telemetry->track(events::auditOutboundClicked(tool, opened));
                        context_.platform->openURL(opened);
                        if (advances)
                            advance();
                    });
}

// MARK: Stages

StageDecision Stage1Foundations::decide(const SystemProfile& profile) const {
    const bool missing = !profile.homebrewPrefix || !profile.xcodeCommandLineToolsPath;
    if (profile.architecture == Architecture::appleSilicon)
        return !missing && macosReleasesBehind(profile) < 2 ? StageDecision::skippedAlreadyOk
                                                            : StageDecision::rendered;
    return missing ? StageDecision::rendered : StageDecision::skippedAlreadyOk;
}

std::unique_ptr<AuditStageView> Stage1Foundations::makeView(const SystemProfile& profile,
                                                            std::function<void()> onAdvance) const {
    return std::make_unique<Stage1View>(context_, profile, std::move(onAdvance), onProfileRefresh_);
}

StageDecision Stage2Terminal::decide(const SystemProfile& profile) const {
    if (profile.terminals.warp)
        return StageDecision::skippedAlreadyOk;
    if (!kelvano_)
        return StageDecision::rendered;
    if (kelvano_->nextStep == "build_software" || kelvano_->goal == "school")
        return StageDecision::rendered;
    return hasDeveloperTooling(profile) ? StageDecision::rendered
                                        : StageDecision::skippedMissingBlocked;
}

std::unique_ptr<AuditStageView> Stage2Terminal::makeView(const SystemProfile& profile,
                                                         std::function<void()> onAdvance) const {
    return std::make_unique<Stage2View>(context_, profile, std::move(onAdvance));
}

// MARK: Final report

FinalAuditReport::FinalAuditReport(AppContext context, Ending ending, std::function<void()> onDone)
    : context_(context),
      ending_(std::move(ending)),
      onDone_(std::move(onDone)),
      feedback_(context, !context.product->nextStepPrompt()),
      changes_(context) {}

void FinalAuditReport::appear() {
    feedback_.appear();
    if (ending_.surface.kind == CompletionSurface::Kind::prompt)
        visit_.trackOnce(*context_.telemetry, "build_intent_prompt_shown",
                         events::buildIntentPromptShown(toString(ending_.surface.surface)));
    // What the report shows is read afresh.
    context_.mac->refresh(owner(), LookScope::profile, [](const MacLook&) {});
}

std::optional<Element> FinalAuditReport::renderCompletion() {
    if (ending_.surface.kind != CompletionSurface::Kind::prompt)
        return std::nullopt;
    const std::string surface = toString(ending_.surface.surface);
    return ui::column(
        {ui::text("Java is working", Style::title, "completion-title"), ui::text("You're all set."),
         ui::column(
             {ui::text("Want to build software on this Mac?", Style::headline),
              ui::text("Whether starting out or setting up a new Mac, we'll check if you have "
                       "everything you need."),
              ui::button("completion-build-intent-optin", "See recommendations →", Role::bordered,
                         [this, surface] {
                             context_.telemetry->track(events::buildIntentOptedIn(surface));
                             if (ending_.onSeeRecommendations)
                                 ending_.onSeeRecommendations();
                         })},
             "completion-build-intent-prompt")},
        "completion");
}

Element FinalAuditReport::render() {
    const SystemProfile& profile = seenProfile(context_);
    ScreenScaffold frame{"System check complete",
                         "Here's what we found while running the system audit.",
                         {},
                         {},
                         {}};
    frame.content.push_back(profile.xcodeCommandLineToolsPath
                                ? mark("✓", "green", "Xcode Command Line Tools installed")
                                : mark("✗", "red", "Xcode Command Line Tools missing"));
    frame.content.push_back(profile.terminals.warp ? mark("✓", "green", "Warp installed")
                                                   : mark("→", "", "Try Warp — we recommend it"));
    if (auto changes = changes_.render())
        frame.content.push_back(std::move(*changes));
    // The audit's close ends the report, just above the one button that leaves it.
    if (auto completion = renderCompletion())
        frame.content.push_back(std::move(*completion));
    if (auto card = feedback_.render())
        frame.content.push_back(std::move(*card));
    const auto done = [this] {
        feedback_.leaving();
        onDone_();
    };
    frame.content.push_back(
        ending_.leadsOn
            ? ui::button("audit-report-continue", "Continue", Role::prominent, done)
            : ui::button("audit-report-done", "Done — back to home", Role::prominent, done));
    return identified(frame.render(context_), "audit-final-report");
}

// MARK: Flow

StagedAuditFlow::StagedAuditFlow(AppContext context, AuditContext audit)
    : context_(std::move(context)), audit_(std::move(audit)) {
    stages_.push_back(std::make_unique<Stage1Foundations>(
        context_, [this](std::function<void()> then) { refreshProfile(std::move(then)); }));
    stages_.push_back(std::make_unique<Stage2Terminal>(context_, audit_.kelvano));
}

void StagedAuditFlow::appear() {
    if (started_)
        return;
    started_ = true;
    refreshProfile([this] { reached(); });
}

void StagedAuditFlow::refreshProfile(std::function<void()> then) {
    context_.mac->refresh(owner(), LookScope::profile,
                          [then = std::move(then)](const MacLook&) { then(); });
}

const SystemProfile& StagedAuditFlow::profileInUse() const {
    return seenProfile(context_);
}

void StagedAuditFlow::reached() {
    const SystemProfile& profile = profileInUse();
    visit_.trackOnce(*context_.telemetry, "audit_reached",
                     events::auditReached(profile, toString(audit_.entry)));
    if (audit_.entry == AuditEntry::heuristic)
        visit_.trackOnce(*context_.telemetry, "audit_gated",
                         events::auditGated(hasDeveloperTooling(profile)));
    phase_ = Phase::stage;
    showCurrent();
}

void StagedAuditFlow::showCurrent() {
    while (currentIndex_ < static_cast<int>(stages_.size())) {
        const AuditStage& stage = *stages_[static_cast<size_t>(currentIndex_)];
        const StageDecision decision = stage.decide(profileInUse());
        context_.telemetry->track(events::auditStageOutcome(stage.id(), toString(decision)));
        if (decision == StageDecision::rendered) {
            view_ = stage.makeView(profileInUse(), [this] { advance(); });
            view_->appear();
            return;
        }
        ++currentIndex_;
    }
    phase_ = Phase::report;
    FinalAuditReport::Ending ending{
        .surface = audit_.completionSurface,
        .onSeeRecommendations =
            [navigation = context_.navigation] {
                navigation->push(
                    Screen::auditScreen({.entry = AuditEntry::buildIntent,
                                         .completionSurface = CompletionSurface::excluded()}));
            },
        .leadsOn = audit_.kelvano && audit_.kelvano->thenRoute &&
                   screenForRoute(*audit_.kelvano->thenRoute).has_value(),
    };
    report_ =
        std::make_unique<FinalAuditReport>(context_, std::move(ending), [this] { reportDone(); });
    report_->appear();
}

template <class T>
void StagedAuditFlow::retire(std::unique_ptr<T>& screen) {
    if (screen)
        context_.main->post([gone = std::shared_ptr<T>(std::move(screen))] {});
}

void StagedAuditFlow::advance() {
    if (phase_ != Phase::stage)
        return;
    retire(view_);
    ++currentIndex_;
    showCurrent();
}

void StagedAuditFlow::reportDone() {
    if (audit_.kelvano && audit_.kelvano->thenRoute) {
        if (auto next = screenForRoute(*audit_.kelvano->thenRoute))
            return context_.navigation->push(*next);
    }
    context_.navigation->returnHome();
}

Element StagedAuditFlow::render() {
    Element shown = ui::column({});
    switch (phase_) {
        case Phase::profiling:
            shown = ui::column({ui::text("System check", Style::largeTitle),
                                ui::progress("Checking your Mac…", "audit-profiling")},
                               "audit-profiling-frame");
            break;
        case Phase::stage:
            shown = view_->render();
            break;
        case Phase::report:
            shown = report_->render();
            break;
    }
    // The last step of a set-up: the user's place in it stays in view.
    if (audit_.stepsBefore.empty())
        return shown;
    std::vector<Element::StepMark> marks;
    for (const auto& step : audit_.stepsBefore)
        marks.push_back({step.name, step.state});
    marks.push_back({"System audit", step_state::current});
    return ui::withPlace(
        std::move(shown),
        ui::column({ui::steps(audit_.stepsGroup, std::move(marks), "where-am-i-audit")},
                   "where-am-i"));
}

}  // namespace kelvano
