/*
 * Renders both products' screens and runs the setup workflow's diagnosis. RootFlow picks consent
 * or the stack on top of welcome, keeps the stack in line with the navigation path, and profiles
 * the Mac once the stack appears, writing the result into the shared root profile.
 * SetupWorkflowScreen loads a profile and probe results in the background, builds a workflow from
 * them and reports the diagnosis once. It then walks the primary, offer and optional stages in
 * order, skipping stages that are already ready. Steps that have no screen render a placeholder
 * that returns home.
 */
#include "screens/screens.h"

#include <algorithm>

#include "profile/system_profiler.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

// "tallowby.com/kelvano/privacy" for "https://tallowby.com/kelvano/privacy".
std::string hostAndPath(const std::string& url) {
    const auto scheme = url.find("://");
    // Without "://" the whole string is kept, and everything from the first "?" or "#" is cut, so
    // "a.org/p?q=1" gives "a.org/p".
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const auto query = rest.find_first_of("?#");
    return query == std::string::npos ? rest : rest.substr(0, query);
}

Element bullets(const std::string& heading, const std::vector<std::string>& items) {
    // An empty item list yields the heading alone.
    std::vector<Element> rows = {ui::text(heading, Style::headline)};
    for (const auto& item : items)
        rows.push_back(ui::row({ui::secondaryText("•", Style::body), ui::text(item, Style::body)}));
    return ui::column(std::move(rows));
}

}  // namespace

Element ScreenScaffold::render(const AppContext& context) const {
    Element title =
        ui::text(this->title, Style::largeTitle, titleAccessibilityIdentifier.value_or(""));
    Element explainerText =
        ui::text(explainer, Style::body, explainerAccessibilityIdentifier.value_or(""));
    std::vector<Element> children = {std::move(title), std::move(explainerText)};
    // The article link is appended whatever the content holds, and it always points at the
    // javaUnableToLocate address.
    children.push_back(ui::column(content));
    const std::string article = context.product->urls().javaUnableToLocate;
    children.push_back(
        ui::link("article-link", "Read the article on Tallowby", article,
                 [platform = context.platform, article] { platform->openURL(article); }));
    return ui::column(std::move(children));
}

// MARK: Consent

Element ConsentScreen::render() {
    const ProductConfig& product = *context_.product;
    const auto& consent = product.consent();
    const std::string privacy = product.urls().privacy;
    return ui::column({
        ui::text("Welcome to " + product.displayName(), Style::largeTitle),
        bullets(consent.whatTitle, consent.whatBullets),
        bullets(consent.privacyTitle, consent.privacyBullets),
        ui::secondaryText("Read the privacy details:", Style::footnote),
        ui::link("consent-privacy-link", hostAndPath(privacy), privacy,
                 [platform = context_.platform, privacy] { platform->openURL(privacy); }),
        ui::button("consent-continue", "Continue", Role::prominent, [this] { proceed(); }),
    });
}

void ConsentScreen::proceed() {
    // Stored before onContinue_ runs, since that swaps this screen out; RootFlow's constructor
    // reads the same key on later launches.
    context_.services.store->set(context_.product->preferenceKey(".consented"), true);
    context_.telemetry->track(events::consentGiven());
    onContinue_();
}

// MARK: Welcome

Element WelcomeScreen::render() {
    const ProductConfig& product = *context_.product;
    ScreenScaffold frame{product.welcomeTitle(), product.copy().welcomeExplainer, {}, {}, {}};
    // A product with a goal prompt asks it here instead; neither product has one yet.
    Element start =
        ui::button("welcome-diagnose-button", product.copy().primaryCTA, Role::prominent,
                   [context = context_] {
                       // The product's flow picks the first pushed screen; any flow other than
                       // setupWorkflow goes to the Java diagnosis.
                       context.navigation->push(context.product->flow() == SetupFlow::setupWorkflow
                                                    ? Screen::setupWorkflow()
                                                    : Screen::diagnose());
                   });
    start.large = true;
    frame.content.push_back(std::move(start));
    return frame.render(context_);
}

// MARK: Placeholder

Element PlaceholderScreen::render() {
    ScreenScaffold frame{"Not available yet",
                         "The " + name_ + " step isn't in this build of " +
                             context_.product->displayName() + " yet.",
                         {},
                         {},
                         {}};
    frame.content.push_back(
        ui::button("placeholder-home", "Back to the start", Role::bordered,
                   [navigation = context_.navigation] { navigation->returnHome(); }));
    return frame.render(context_);
}

// MARK: Setup workflow

std::string SetupWorkflowScreen::domainName(const std::string& domainID) {
    // Unlisted IDs are shown as the ID itself, so "codex" reads "codex".
    if (domainID == "homebrew")
        return "Homebrew";
    if (domainID == "claude-cli")
        return "Claude Code";
    if (domainID == "warp")
        return "Warp";
    if (domainID == "claude-desktop")
        return "Claude Desktop";
    return domainID;
}

std::string SetupWorkflowScreen::statusText(SetupDiagnosisClassification classification) {
    switch (classification) {
        case SetupDiagnosisClassification::ready:
            return "installed";
        case SetupDiagnosisClassification::fixable:
            return "not installed";
        case SetupDiagnosisClassification::blocked:
            return "needs attention";
        case SetupDiagnosisClassification::unknown:
            // unknown, and any value outside the enum, both read "unknown".
            break;
    }
    return "unknown";
}

std::string SetupWorkflowScreen::windowTitle() const {
    switch (step_.kind) {
        case Step::Kind::loading:
            return context_.product->displayName();
        case Step::Kind::diagnosisSummary:
            return "Diagnosis";
        // Stages, notes, gates and outcomes all render the placeholder, so they share its title.
        default:
            return "Not available yet";
    }
}

void SetupWorkflowScreen::appear() {
    // appear may come more than once, and loadStarted_ keeps it to one load.
    if (!loadStarted_)
        load();
}

void SetupWorkflowScreen::load() {
    loadStarted_ = true;
    // The background task gets copies of the services and of the root profile's current value, so
    // it reads nothing of this screen. Its result comes back through loaded, tied to lifetime().
    const AppServices services = context_.services;
    const auto fallback = *context_.rootProfile;
    context_.work->run<Loaded>(
        lifetime(),
        [services, fallback] {
            const ShellRunner shell{services.processRunner};
            Loaded result;
            if (!services.isFixtureMode)
                result.profile = SystemProfiler{shell, services.fs, services.root}.profile();
            else
                result.profile = fallback;
            result.probes = ClaudeProbes{shell, services.fs, services.root}.gather();
            return result;
        },
        [this](Loaded result) { loaded(std::move(result)); });
}

void SetupWorkflowScreen::loaded(Loaded result) {
    // In fixture mode without any profile the load produces nothing and the screen stays put.
    if (!result.profile)
        return;
    profile_ = std::move(result.profile);
    probes_ = std::move(result.probes);
    // The workflow is built before the summary step is set, so render always finds workflow_ when
    // it shows diagnosisSummary.
    workflow_ = buildWorkflow(*profile_, *probes_);
    emitDiagnosis();
    step_ = Step{Step::Kind::diagnosisSummary, {}};
}

void SetupWorkflowScreen::emitDiagnosis() {
    // Guarded so the diagnosis event goes out at most once per screen, and never before a workflow
    // exists.
    if (didEmitDiagnosis_ || !workflow_)
        return;
    didEmitDiagnosis_ = true;
    // Only primary domains count. For example, ready, fixable and blocked give fixable 1, blocked
    // 1 and reason "blocked". Ready, fixable and fixable give 2, 0 and "fixable". All ready gives
    // "ready".
    int fixable = 0, blocked = 0;
    for (const auto& id : workflow_->domainIDs(DomainPlacement::primary)) {
        const auto classification = workflow_->stage(id)->diagnosis().classification;
        fixable += classification == SetupDiagnosisClassification::fixable;
        blocked += classification == SetupDiagnosisClassification::blocked;
    }
    const std::string reason = blocked ? "blocked" : fixable ? "fixable" : "ready";
    context_.telemetry->track(events::setupDiagnosisReached(reason, fixable, blocked));
}

void SetupWorkflowScreen::enterFirst(DomainPlacement placement, Step fallback) {
    if (workflow_) {
        const auto ids = workflow_->domainIDs(placement);
        // The first domain of the placement is entered; with no workflow, or no domains there, the
        // fallback step is taken instead.
        if (!ids.empty())
            return enterStage(ids.front());
    }
    step_ = std::move(fallback);
}

void SetupWorkflowScreen::enterStage(const std::string& domainID) {
    step_ = Step{Step::Kind::stage, domainID};
    const SetupStage* stage = workflow_ ? workflow_->stage(domainID) : nullptr;
    // A ready stage is passed over at once. Because advance may call back into enterStage, a run
    // of ready stages is skipped in one call.
    if (stage && stage->diagnosis().classification == SetupDiagnosisClassification::ready)
        advance(domainID);
}

void SetupWorkflowScreen::advance(const std::string& domainID) {
    if (!workflow_) {
        // Without a workflow there is nothing to step through, so the paid-plan note follows.
        step_ = Step{Step::Kind::paidPlanNote, {}};
        return;
    }
    const std::pair<DomainPlacement, Step::Kind> order[] = {
        {DomainPlacement::primary, Step::Kind::paidPlanNote},
        {DomainPlacement::offer, Step::Kind::keepGoingGate},
        {DomainPlacement::optional, Step::Kind::outcome}};
    // Each placement is searched in turn: a domain with a successor enters it, and the last domain
    // moves to that placement's step. For example, with primary [homebrew, claude-cli], both
    // ready, enterFirst enters homebrew, advance enters claude-cli, and advance from there sets
    // paidPlanNote.
    for (const auto& [placement, after] : order) {
        const auto ids = workflow_->domainIDs(placement);
        const auto at = std::find(ids.begin(), ids.end(), domainID);
        if (at == ids.end())
            continue;
        if (at + 1 != ids.end())
            return enterStage(*(at + 1));
        step_ = Step{after, {}};
        return;
    }
    // A domain found in no placement also ends at the paid-plan note.
    step_ = Step{Step::Kind::paidPlanNote, {}};
}

Element SetupWorkflowScreen::render() {
    switch (step_.kind) {
        case Step::Kind::loading: {
            Element indicator = ui::progress({}, "loading-progress");
            indicator.large = true;
            return ui::column({indicator});
        }
        case Step::Kind::diagnosisSummary: {
            ScreenScaffold frame{"Here's what the system check found",
                                 "Nothing changes on your Mac without your okay.",
                                 {},
                                 {},
                                 {}};
            // The warp and codex domains get no summary line, but emitDiagnosis still counts them.
            for (const auto& id : workflow_->domainIDs(DomainPlacement::primary)) {
                if (id == "warp" || id == "codex")
                    continue;
                const auto classification = workflow_->stage(id)->diagnosis().classification;
                frame.content.push_back(ui::text(domainName(id) + ": " + statusText(classification),
                                                 Style::body, "diagnosis-line-" + id));
            }
            frame.content.push_back(
                ui::button("diagnosis-continue", "Continue", Role::prominent, [this] {
                    // With no primary domains, Continue goes straight to the paid-plan note.
                    enterFirst(DomainPlacement::primary, Step{Step::Kind::paidPlanNote, {}});
                }));
            return frame.render(context_);
        }
        default:
            break;
    }
    // A stage names its domain in the placeholder, and every other step reads "next".
    const std::string where =
        step_.kind == Step::Kind::stage ? "“" + domainName(step_.domainID) + "”" : "next";
    ScreenScaffold frame{"Not available yet",
                         "The " + where + " step of the setup isn't in this build yet.",
                         {},
                         {},
                         {}};
    frame.content.push_back(
        ui::button("placeholder-home", "Back to the start", Role::bordered,
                   [navigation = context_.navigation] { navigation->returnHome(); }));
    return frame.render(context_);
}

// MARK: Root

RootFlow::RootFlow(AppContext context) : context_(std::move(context)) {
    // Read once at construction; consented() sets the flag in memory after the consent screen has
    // stored it.
    hasConsented_ = context_.services.store->boolean(context_.product->preferenceKey(".consented"))
                        .value_or(false);
    consent_ = std::make_unique<ConsentScreen>(context_, [this] { consented(); });
    welcome_ = std::make_unique<WelcomeScreen>(context_);
    context_.navigation->observe([this] { syncStack(); });
}

ScreenModel& RootFlow::current() {
    if (!hasConsented_)
        return *consent_;
    if (!stack_.empty())
        return *stack_.back();
    return *welcome_;
}

void RootFlow::appear() {
    if (hasConsented_)
        stackAppeared();
}

void RootFlow::consented() {
    hasConsented_ = true;
    stackAppeared();
}

void RootFlow::stackAppeared() {
    // Both appear and consented lead here, and stackShown_ keeps the profiling and the launch
    // report to one run.
    if (stackShown_)
        return;
    stackShown_ = true;
    const AppServices services = context_.services;
    // profile is a copy of the rootProfile handle, so the callback's write lands where
    // SetupWorkflowScreen::load later reads its fallback.
    auto profile = context_.rootProfile;
    TelemetryTracking* telemetry = context_.telemetry;
    context_.work->run<std::optional<SystemProfile>>(
        alive_,
        [services, known = *profile]() -> std::optional<SystemProfile> {
            // A profile that is already known, or fixture mode, is returned as it is, which may be
            // empty; only otherwise does the profiler run.
            if (known || services.isFixtureMode)
                return known;
            return SystemProfiler{ShellRunner{services.processRunner}, services.fs, services.root}
                .profile();
        },
        [profile, telemetry](std::optional<SystemProfile> result) {
            *profile = result;
            // A missing profile is reported as a null pointer.
            telemetry->track(events::appLaunched(result ? &*result : nullptr));
        });
}

std::unique_ptr<ScreenModel> RootFlow::makeScreen(const Screen& screen) {
    if (screen.kind == Screen::Kind::setupWorkflow)
        return std::make_unique<SetupWorkflowScreen>(context_);
    const std::string names[] = {"Java diagnosis", "setup workflow", "system check", "next step",
                                 "offer",          "guided help",    "AI coding"};
    // The array is indexed by the kind's numeric value, so its entries follow the order of
    // Screen::Kind; setupWorkflow never reaches it.
    return std::make_unique<PlaceholderScreen>(context_, names[static_cast<int>(screen.kind)]);
}

void RootFlow::syncStack() {
    const auto& path = context_.navigation->path();
    if (stack_.size() > path.size())
        stack_.resize(path.size());
    const bool grew = stack_.size() < path.size();
    while (stack_.size() < path.size())
        stack_.push_back(makeScreen(path[stack_.size()]));
    // Only the new top is told it appeared; going back reveals the previous top without calling
    // appear again.
    if (grew)
        stack_.back()->appear();
}

}  // namespace kelvano
