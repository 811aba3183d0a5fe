/*
 * Walks the user through setting up Claude Code on a Mac. It reads the Mac, shows a diagnosis
 * summary, and then steps through primary, offer and optional domains, with a paid-plan note, a
 * verification, a keep-going gate, an outcome page and a feedback card between them. `load` and
 * `reprobe` fetch a fresh look; `seen` stores it and rebuilds `workflow_`, which the step,
 * navigation and rendering methods read afterwards. Moving between steps goes through `go`, which
 * keeps the `seenBefore_` history that `back` unwinds. Installs run in a `StepSheet` held in
 * `progress_` over the current stage; `installFinished` records the result in
 * `installed_`/`failed_` and may reprobe and advance. The "where am I" panel is drawn from
 * `installed_`, `failed_`, `skipped_` and `passed_`.
 */
#include "screens/setup_workflow.h"

#include <algorithm>
#include <cctype>

#include "host/text.h"
#include "mac/homebrew.h"
#include "screens/mac_observer.h"
#include "setup/claude_remediation_runner.h"
#include "setup/claude_spine_copy.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

}  // namespace

// MARK: Setup workflow

std::string SetupWorkflowScreen::domainName(const std::string& domainID) {
    // Falls back to the raw ID when no domain is registered or its name is null, so an unknown ID
    // "foo" shows as "foo".
    const SetupDomain* domain = setupDomain(domainID);
    return domain && domain->name ? domain->name : domainID;
}

std::string SetupWorkflowScreen::statusText(SetupDiagnosisClassification classification) {
    return ClaudeSpineCopy::statusWord(classification);
}

// Unknown, and any classification not listed, falls out of the switch to the gray question mark.
Element SetupWorkflowScreen::statusMark(SetupDiagnosisClassification classification) {
    switch (classification) {
        case SetupDiagnosisClassification::ready:
            return ui::symbol("checkmark.circle.fill", "green", statusText(classification));
        case SetupDiagnosisClassification::fixable:
            return ui::symbol("plus.circle.fill", "blue", statusText(classification));
        case SetupDiagnosisClassification::blocked:
            return ui::symbol("exclamationmark.triangle.fill", "orange",
                              statusText(classification));
        case SetupDiagnosisClassification::unknown:
            break;
    }
    return ui::symbol("questionmark.circle", "gray", statusText(classification));
}

// While an install sheet is up its title wins; otherwise the title follows the current step, with
// stage titles coming from the spine copy.
std::string SetupWorkflowScreen::windowTitle() const {
    if (progress_)
        return progress_->windowTitle();
    switch (step_.kind) {
        case Step::Kind::loading:
            return context_.product->displayName();
        case Step::Kind::diagnosisSummary:
            return "Diagnosis";
        case Step::Kind::stage: {
            const auto copy = ClaudeSpineCopy::screen(step_.domainID);
            return copy ? copy->windowTitle : "Diagnosis";
        }
        case Step::Kind::paidPlanNote:
            return "Before you sign in";
        case Step::Kind::verifying:
        case Step::Kind::outcome:
            return "Done";
        case Step::Kind::keepGoingGate:
            return "Keep going?";
        case Step::Kind::nps:
            return "One last thing";
        // Any step kind not listed above gets this title.
        default:
            return "Not available yet";
    }
}

// The screen may appear more than once; `loadStarted_` makes sure only the first appearance starts
// a refresh.
void SetupWorkflowScreen::appear() {
    if (!loadStarted_)
        load();
}

void SetupWorkflowScreen::load() {
    // Set before the refresh is requested, so an `appear` arriving before the answer does not
    // start a second one.
    loadStarted_ = true;
    context_.mac->refresh(owner(), LookScope::profileAndClaude,
                          [this](const MacLook& look) { loaded(look); });
}

void SetupWorkflowScreen::loaded(const MacLook& look) {
    // The order matters: `emitDiagnosis` reads the `workflow_` that `seen` has just built, and
    // `go` then leaves the loading step without recording it in the history.
    seen(look);
    emitDiagnosis();
    go(Step{Step::Kind::diagnosisSummary, {}});
}

void SetupWorkflowScreen::go(Step next) {
    // Loading and verifying are spinners: they are never pushed onto the history, so Back never
    // returns to one. A step equal to the current one is not pushed twice. Example: summary →
    // stage A → stage B leaves the history as [summary, A].
    const bool wait = step_.kind == Step::Kind::loading || step_.kind == Step::Kind::verifying;
    if (!wait && !(step_ == next))
        seenBefore_.push_back(step_);
    step_ = std::move(next);
}

// Returns false only when there is no earlier step, leaving that Back unhandled here.
bool SetupWorkflowScreen::back() {
    // An install's sheet is up: it has its own way out, and nothing behind it moves.
    if (progress_)
        return true;
    if (seenBefore_.empty())
        return false;
    // Restored directly rather than through `go`, so going back does not push the step being left.
    step_ = seenBefore_.back();
    seenBefore_.pop_back();
    return true;
}

// Counts the primary domains by classification, and the reason favours blocked over fixable over
// ready. For example, 2 fixable and 1 blocked are reported as "blocked" with counts 2 and 1.
void SetupWorkflowScreen::emitDiagnosis() {
    if (!workflow_)
        return;
    int fixable = 0, blocked = 0;
    for (const auto& id : workflow_->domainIDs(DomainPlacement::primary)) {
        // Relies on `stage` returning a stage for each ID that `domainIDs` lists.
        const auto classification = workflow_->stage(id)->diagnosis().classification;
        fixable += classification == SetupDiagnosisClassification::fixable;
        blocked += classification == SetupDiagnosisClassification::blocked;
    }
    const std::string reason = blocked ? "blocked" : fixable ? "fixable" : "ready";
    visit_.trackOnce(*context_.telemetry, "setup_diagnosis_reached",
                     events::setupDiagnosisReached(reason, fixable, blocked));
}

// Enters the first domain of the placement. The fallback step is used when there is no workflow
// yet or the placement is empty.
void SetupWorkflowScreen::enterFirst(DomainPlacement placement, Step fallback) {
    if (workflow_) {
        const auto ids = workflow_->domainIDs(placement);
        if (!ids.empty())
            return enterStage(ids.front());
    }
    go(std::move(fallback));
}

void SetupWorkflowScreen::enterStage(const std::string& domainID) {
    const SetupStage* stage = workflow_ ? workflow_->stage(domainID) : nullptr;
    // A domain that is ready is passed over, never shown: Back does not return to it.
    if (stage && stage->diagnosis().classification == SetupDiagnosisClassification::ready)
        return advance(domainID);
    // The stage step is entered even when the stage is missing; `renderStage` then shows a
    // progress indicator instead of content.
    go(Step{Step::Kind::stage, domainID});
    if (!stage)
        return;
    const auto classification = stage->diagnosis().classification;
    // Reported when the conflict is shown, once a visit; drawing the screen again sends nothing.
    if (classification == SetupDiagnosisClassification::blocked && domainID == "claude-cli")
        visit_.trackOnce(*context_.telemetry, "claude_conflict_surfaced",
                         events::claudeConflictSurfaced(
                             static_cast<int>(probes().distinctClaudeLocations().size())));
}

// Finds the domain in the placement order and enters the next domain of the same placement, or the
// step that follows that group. With primary [homebrew, claude-cli], leaving claude-cli goes to
// the paid-plan note; the last offer domain goes to the keep-going gate; the last optional one
// goes to the outcome. A domain found nowhere also goes to the paid-plan note.
void SetupWorkflowScreen::advance(const std::string& domainID) {
    if (!workflow_)
        return go(Step{Step::Kind::paidPlanNote, {}});
    const std::pair<DomainPlacement, Step::Kind> order[] = {
        {DomainPlacement::primary, Step::Kind::paidPlanNote},
        {DomainPlacement::offer, Step::Kind::keepGoingGate},
        {DomainPlacement::optional, Step::Kind::outcome}};
    for (const auto& [placement, after] : order) {
        const auto ids = workflow_->domainIDs(placement);
        const auto at = std::find(ids.begin(), ids.end(), domainID);
        if (at == ids.end())
            continue;
        if (at + 1 != ids.end())
            return enterStage(*(at + 1));
        return go(Step{after, {}});
    }
    go(Step{Step::Kind::paidPlanNote, {}});
}

void SetupWorkflowScreen::moveOn(const std::string& domainID) {
    // A domain left without a successful install is remembered as passed, which `place` shows as
    // skipped unless a stronger state applies.
    if (!installed_.contains(domainID))
        passed_.insert(domainID);
    advance(domainID);
}

Element SetupWorkflowScreen::render() {
    // An install runs in a sheet over the step that started it.
    Element screen = progress_
                         ? ui::withSheet(renderStep(), progress_->render(), "setup-action-sheet")
                         : renderStep();
    // The "where am I" panel appears only on these steps, and only once a workflow exists.
    switch (step_.kind) {
        case Step::Kind::stage:
        case Step::Kind::paidPlanNote:
        case Step::Kind::verifying:
        case Step::Kind::keepGoingGate:
        case Step::Kind::outcome:
            // Under a sheet the place is out of use too ("Leave setup" among it).
            if (workflow_)
                return ui::withPlace(std::move(screen),
                                     progress_ ? ui::disabled(place()) : place());
            break;
        default:
            break;
    }
    return screen;
}

// The state of each domain follows a fixed precedence: current, then done (ready or installed),
// failed, needs-you (blocked), skipped, and otherwise to-do. A domain that is both ready and in
// `failed_` shows as done.
Element SetupWorkflowScreen::place() const {
    const struct {
        DomainPlacement placement;
        const char* title;
        const char* id;
    } groups[] = {
        {DomainPlacement::primary, "Main steps", "where-am-i-main"},
        {DomainPlacement::offer, "Extras", "where-am-i-extras"},
        {DomainPlacement::optional, "Further improvements", "where-am-i-further"},
    };
    std::vector<Element> rows;
    for (const auto& [placement, title, groupID] : groups) {
        std::vector<Element::StepMark> steps;
        // Dereferences `workflow_` without a check; `render` calls this only when a workflow
        // exists.
        for (const auto& id : workflow_->domainIDs(placement)) {
            const auto classification = workflow_->stage(id)->diagnosis().classification;
            const char* state = step_state::todo;
            if (step_.kind == Step::Kind::stage && step_.domainID == id)
                state = step_state::current;
            else if (classification == SetupDiagnosisClassification::ready ||
                     installed_.contains(id))
                state = step_state::done;
            else if (failed_.contains(id))
                state = step_state::failed;
            else if (classification == SetupDiagnosisClassification::blocked)
                state = step_state::needsYou;
            else if (skipped_.contains(id) || passed_.contains(id))
                state = step_state::skipped;
            const SetupDomain* domain = setupDomain(id);
            steps.push_back(
                {domain && domain->stepName ? domain->stepName : domainName(id), state});
        }
        // A placement with no domains gets no row at all.
        if (!steps.empty())
            rows.push_back(ui::steps(title, std::move(steps), groupID));
    }
    // Back goes one step back; leaving the whole setup is said in words.
    rows.push_back(ui::button("setup-leave", "Leave setup", Role::borderless,
                              [navigation = context_.navigation] { navigation->returnHome(); }));
    return ui::column(std::move(rows), "where-am-i");
}

Element SetupWorkflowScreen::renderStep() {
    switch (step_.kind) {
        case Step::Kind::loading: {
            Element indicator =
                ui::progress("Checking your Mac: Homebrew, Claude Code, your terminal and editors…",
                             "loading-progress");
            indicator.large = true;
            return ui::column({indicator});
        }
        case Step::Kind::diagnosisSummary: {
            ScreenScaffold frame{"Here's what the system check found",
                                 "Nothing changes on your Mac without your okay.",
                                 {},
                                 {},
                                 {}};
            // The summary lists primary domains, leaving out those whose registered domain sets
            // `inSummary` false; IDs with no registered domain are still listed.
            for (const auto& id : workflow_->domainIDs(DomainPlacement::primary)) {
                if (const SetupDomain* domain = setupDomain(id); domain && !domain->inSummary)
                    continue;
                const auto classification = workflow_->stage(id)->diagnosis().classification;
                frame.content.push_back(
                    ui::row({statusMark(classification),
                             ui::text(domainName(id) + ": " + statusText(classification),
                                      Style::body, "diagnosis-line-" + id)}));
            }
            frame.content.push_back(
                ui::button("diagnosis-continue", "Continue", Role::prominent, [this] {
                    // With no primary domains, Continue goes straight to the paid-plan note.
                    enterFirst(DomainPlacement::primary, Step{Step::Kind::paidPlanNote, {}});
                }));
            return frame.render(context_);
        }
        case Step::Kind::stage:
            return renderStage();
        case Step::Kind::paidPlanNote: {
            ScreenScaffold frame{"Claude Code needs a paid plan",
                                 "Claude Code (the CLI tool or the Code tab in Claude Desktop) "
                                 "needs an Anthropic Pro, "
                                 "Max, Team, or Enterprise plan. Sign-in requires a web browser.",
                                 {},
                                 {},
                                 {}};
            frame.content.push_back(
                ui::button("paid-plan-continue", "Got it", Role::prominent, [this] { verify(); }));
            frame.content.push_back(ui::secondaryText(
                "It's an Anthropic requirement. We are not affiliated with Anthropic.",
                Style::footnote));
            return frame.render(context_);
        }
        case Step::Kind::verifying: {
            Element indicator = ui::progress("Verifying Claude Code…", "verifying-progress");
            indicator.large = true;
            return ui::column({indicator});
        }
        case Step::Kind::keepGoingGate: {
            ScreenScaffold frame{"Check the developer environment?",
                                 "Claude Code is set up. We'll continue with a check of shell "
                                 "configuration, editors, "
                                 "and programming languages.",
                                 {},
                                 {},
                                 {}};
            frame.content.push_back(ui::button("keep-going", "Keep going", Role::prominent, [this] {
                // Keep going enters the first optional domain, or the outcome when there is none.
                enterFirst(DomainPlacement::optional, Step{Step::Kind::outcome, {}});
            }));
            frame.content.push_back(
                ui::button("finish-here", "Finish here", Role::bordered, [this] {
                    go(Step{Step::Kind::outcome, {}});
                }));
            return frame.render(context_);
        }
        case Step::Kind::outcome:
            return renderOutcome();
        case Step::Kind::nps:
            return renderFeedback();
    }
    return ui::column({});
}

void SetupWorkflowScreen::verify() {
    go(Step{Step::Kind::verifying, {}});
    // Each request gets a new number; the callback compares it with `verification_`. For example,
    // run 1 starts, the user goes back and asks again for run 2, and run 1's answer arrives
    // carrying 1 ≠ 2, so it is dropped.
    const int verification = ++verification_;
    const AppServices services = context_.services;
    // The background work captures only a copy of the services, not the screen; the screen is
    // touched only in the completion callback.
    context_.work->run<ClaudeVerifier::Result>(
        owner(),
        [services](std::stop_token stop) {
            return ClaudeVerifier{ShellRunner{services.processRunner, std::move(stop)}, services.fs,
                                  services.root}
                .verify();
        },
        [this, verification](ClaudeVerifier::Result result) {
            // The user went back meanwhile (and may have asked again): the answer moves nothing.
            if (verification != verification_ || step_.kind != Step::Kind::verifying)
                return;
            if (auto event = verificationReport_.take(result))
                context_.telemetry->track(*event);
            const bool passed = result.passes();
            verifyResult_ = std::move(result);
            if (passed)
                enterFirst(DomainPlacement::offer, Step{Step::Kind::keepGoingGate, {}});
            else
                go(Step{Step::Kind::outcome, {}});
        });
}

Element SetupWorkflowScreen::renderOutcome() {
    // The headline is the same either way; only the subtitle, checklist and report button depend
    // on whether verification passed.
    const bool passed = verifyResult_ && verifyResult_->passes();
    ScreenScaffold frame{
        "Your Mac is ready for Claude Code",
        passed ? "All tools are verified as working"
               : "Some tools could not be verified. You can re-run the setup, or continue and try "
                 "again.",
        {},
        {},
        {}};
    const std::string output =
        verifyResult_ ? std::string(text::trimWhitespace(verifyResult_->versionOutput)) : "";
    if (passed) {
        // "2.1.3 (Claude Code)" → "2.1.3".
        std::string version;
        // A version is taken only when the output starts with a digit, cut at the first
        // whitespace. Output such as "claude: command not found" yields the plain "installed"
        // line.
        if (!output.empty() && std::isdigit(static_cast<unsigned char>(output.front())))
            version = output.substr(0, output.find_first_of(" \t\r\n"));
        const auto checked = [](std::string line) {
            return ui::row(
                {ui::symbol("checkmark.circle.fill", "green"), ui::text(std::move(line))});
        };
        std::vector<Element> checklist{
            checked(version.empty() ? "Claude Code CLI installed"
                                    : "Claude Code CLI installed — version " + version)};
        if (verifyResult_->desktopPresent)
            checklist.push_back(checked("Claude Desktop installed"));
        frame.content.push_back(ui::column(std::move(checklist), "outcome-checklist"));
    } else if (!output.empty()) {
        frame.content.push_back(
            ui::secondaryText(output, Style::monospaced, "outcome-version-output"));
    }
    frame.content.push_back(ui::secondaryText(
        "In an AI app, ask the agent: “Is my development environment set up for coding?”",
        Style::callout, "outcome-agent-suggestion"));

    struct GUIApp {
        const char* label;
        const char* appName;
        const char* id;
        bool installed;
    };
    // Before any look there is no profile, every app counts as not installed, and no open buttons
    // appear.
    const SystemProfile* profile = look_ ? &look_->profile : nullptr;
    const GUIApp apps[] = {
        {"Open Claude Desktop", "Claude.app", "outcome-open-claude",
         profile && profile->aiTooling.claudeCodeDesktop},
        {"Open Codex", "Codex.app", "outcome-open-codex",
         profile && profile->aiTooling.codexDesktop},
        {"Open Zed", "Zed.app", "outcome-open-zed", profile && profile->aiTooling.zed},
        {"Open VS Code", "Visual Studio Code.app", "outcome-open-vscode",
         profile && profile->aiTooling.vsCode},
        {"Open Warp", "Warp.app", "outcome-open-warp",
         profile && (profile->aiTooling.warpApp || profile->terminals.warp)},
    };
    std::vector<Element> buttons;
    for (const auto& app : apps) {
        if (!app.installed)
            continue;
        buttons.push_back(
            ui::button(app.id, app.label, Role::bordered, [this, name = std::string(app.appName)] {
                const auto& fs = *context_.services.fs;
                // Tries the system Applications folder first, then the one in the home folder, and
                // opens the first that exists. The usage event is sent only when opening reports
                // success; if neither path exists, the press does nothing.
                for (const std::string& path :
                     {context_.services.root.path("/Applications/" + name),
                      context_.services.root.homePath("Applications/" + name)}) {
                    if (!fs.exists(path))
                        continue;
                    if (context_.platform->openApplication(path))
                        context_.telemetry->track(events::appOpened(name));
                    return;
                }
            }));
    }
    if (!buttons.empty())
        frame.content.push_back(ui::row(std::move(buttons)));
    if (auto changes = changes_.render())
        frame.content.push_back(std::move(*changes));
    if (!passed) {
        // The copy-report button is offered only when verification did not pass.
        if (auto copy = copyReport_.render())
            frame.content.push_back(std::move(*copy));
    }
    frame.content.push_back(ui::text("Did this pretty much complete what you came to do?"));
    frame.content.push_back(ui::row({ui::button("outcome-resolved", "Yes, all set", Role::prominent,
                                                [this] { answerOutcome(true); }),
                                     ui::button("outcome-blocked", "Not quite", Role::bordered,
                                                [this] { answerOutcome(false); })}));
    return frame.render(context_);
}

void SetupWorkflowScreen::answerOutcome(bool resolved) {
    const bool passed = verifyResult_ && verifyResult_->passes();
    context_.telemetry->track(events::claudeOutcomeReported(
        passed ? "likely_resolved" : "blocked", resolved ? "resolved" : "not_resolved"));
    // Someone who has already sent feedback goes straight home after answering and is not shown
    // the card again.
    if (NPSFeedbackCard::wasSubmitted(context_))
        return context_.navigation->returnHome();
    context_.telemetry->track(events::npsShown());
    feedback_ = std::make_unique<NPSFeedbackCard>(
        context_, [this] { npsResolved_ = true; }, [this] { npsResolved_ = true; });
    go(Step{Step::Kind::nps, {}});
    // The answer is given: Back from the card leaves the setup rather than asking it again.
    seenBefore_.clear();
}

Element SetupWorkflowScreen::renderFeedback() {
    ScreenScaffold frame{"We need your feedback", "One quick question before you go.", {}, {}, {}};
    if (feedback_) {
        if (auto card = feedback_->render())
            frame.content.push_back(std::move(*card));
    }
    frame.content.push_back(ui::button("nps-done", "Done", Role::prominent, [this] {
        // Reports a dismissal only when the card neither called back nor reports itself resolved.
        // Setting the flag keeps a repeated press from reporting it twice.
        if (!npsResolved_ && !(feedback_ && feedback_->resolved())) {
            context_.telemetry->track(events::npsDismissed());
            npsResolved_ = true;
        }
        context_.navigation->returnHome();
    }));
    return frame.render(context_);
}

Element SetupWorkflowScreen::renderStage() {
    const std::string id = step_.domainID;
    const auto copy = ClaudeSpineCopy::screen(id);
    ScreenScaffold frame{
        copy ? copy->headline : domainName(id), copy ? copy->body : "", {}, {}, {}};
    const SetupStage* stage = workflow_ ? workflow_->stage(id) : nullptr;
    // Shows the spinner while a refreshed look for this domain is pending, or when the workflow
    // has no stage for it.
    if (reprobing_ == id || !stage) {
        Element indicator = ui::progress("Checking your Mac again to see what the install changed…",
                                         "loading-progress");
        indicator.large = true;
        frame.content.push_back(indicator);
        return frame.render(context_);
    }
    const SetupDiagnosis& diagnosis = stage->diagnosis();
    // Reached by Back after the domain was set up: what is there now, and the way on.
    if (diagnosis.classification == SetupDiagnosisClassification::ready) {
        frame.content.push_back(
            ui::row({statusMark(diagnosis.classification),
                     ui::text(ClaudeSpineCopy::statusLine(id, diagnosis.classification),
                              Style::body, "stage-ready")}));
        frame.content.push_back(
            ui::button("stage-continue", "Continue", Role::prominent, [this, id] { advance(id); }));
        return frame.render(context_);
    }
    // A blocked domain shows only its detail. Continue goes through `moveOn`, so it is recorded as
    // passed unless it was installed.
    if (diagnosis.classification == SetupDiagnosisClassification::blocked) {
        frame.content.push_back(ui::text(diagnosis.detail, Style::callout, "stage-detail"));
        frame.content.push_back(
            ui::button("stage-continue", "Continue", Role::prominent, [this, id] { moveOn(id); }));
        return frame.render(context_);
    }
    // Fixable and unknown domains get the action area: the domain's panel plus Skip.
    frame.content.push_back(ui::card(actionArea(id), "stage-actions"));
    if (copy && copy->footer)
        frame.content.push_back(ui::secondaryText(*copy->footer, Style::footnote, "stage-footer"));
    return frame.render(context_);
}

bool SetupWorkflowScreen::homebrewInstalled() const {
    // The look may predate a Homebrew install done during this setup, so the disk is also checked
    // for `brew`.
    return (look_ && look_->profile.homebrewPrefix) ||
           HomebrewLocator{*context_.services.fs, context_.services.root}.brew();
}

DomainPanel& SetupWorkflowScreen::panel(const std::string& domainID) {
    // Panels are made on first use and kept per domain, so their state survives redraws and going
    // back and forth.
    auto& panel = panels_[domainID];
    if (!panel)
        panel = makeDomainPanel(domainID);
    return *panel;
}

std::vector<Element> SetupWorkflowScreen::actionArea(const std::string& id) {
    std::vector<Element> area;
    // Skip is appended last in every branch. It marks the domain skipped before moving on.
    const auto skip = [&] {
        area.push_back(ui::button("stage-skip", "Skip", Role::borderless, [this, id] {
            skipped_.insert(id);
            moveOn(id);
        }));
    };
    const SetupDomain* domain = setupDomain(id);
    // A step that needs Homebrew is held back until Homebrew is found, offering to install it
    // first or to skip.
    if (domain && domain->needsHomebrew && !homebrewInstalled()) {
        area.push_back(
            ui::text("This step installs with Homebrew, which isn't installed yet. Install "
                     "Homebrew first, or skip.",
                     Style::body, "stage-homebrew-needed"));
        // The button appears only when the workflow has a Homebrew stage. Entering it goes through
        // `enterStage`, so an already ready Homebrew is passed over.
        if (workflow_->stage("homebrew")) {
            // The same entry as every step: a Homebrew that is ready is passed over.
            area.push_back(ui::button("stage-install-homebrew", "Install Homebrew first",
                                      Role::prominent, [this] { enterStage("homebrew"); }));
        }
        skip();
        return area;
    }
    // `look_` is dereferenced here: this is reached only with a stage present, which needs a
    // workflow built from a look.
    const auto offered = remediationsForDomain(id, look_->profile, probes());
    const bool movesOn = domain && domain->movesOnAfterFailure;
    // The panel asks for installs through `install`, which carries the domain's
    // move-on-after-failure setting into `startInstall`.
    const PanelHost host{
        .context = context_,
        .profile = look_->profile,
        .probes = probes(),
        .offered = offered,
        .alive = lifetime(),
        .install =
            [this, movesOn](std::string installID, std::string title,
                            std::vector<ClaudeRemediation> remediations) {
                startInstall(
                    {std::move(installID), std::move(title), std::move(remediations), movesOn});
            },
    };
    for (auto& element : panel(id).render(host))
        area.push_back(std::move(element));
    skip();
    return area;
}

namespace {

// What a step that succeeded tells the usage events besides its completion.
std::optional<events::Event> successEvent(const ClaudeRemediation& remediation,
                                          const std::string& home) {
    // Only a path repair (with its directory and the home folder), a CLI install and a Desktop
    // install add an event; every other kind adds none.
    switch (remediation.kind()) {
        case ClaudeRemediation::Kind::repairPath:
            return events::claudePathRepaired(
                std::get<ClaudeRemediation::RepairPath>(remediation.payload()).directory, home);
        case ClaudeRemediation::Kind::installClaudeCLI:
            return events::claudeCLIInstalled();
        case ClaudeRemediation::Kind::installClaudeDesktop:
            return events::claudeDesktopInstalled();
        default:
            return std::nullopt;
    }
}

}  // namespace

// Builds the sheet's options from a pending install: one runner step per remediation, the buttons
// for success and failure, and the usage events sent when each step starts and ends.
StepSheet::Options claudeInstallOptions(const AppContext& context, const PendingInstall& install) {
    const ProductConfig& product = *context.product;
    ClaudeRemediationRunner runner = ClaudeRemediationRunner::forMac(
        context.services, product.shellMarker(), product.displayName(), product.cacheDirName());
    // The start-up files where the look before the install found them.
    if (const auto& look = context.mac ? context.mac->current() : std::nullopt;
        look && !look->profile.startupFiles.zprofile.empty())
        runner.startupFiles = StartupFilesSource::known(look->profile.startupFiles);
    StepSheet::Options options{
        .title = install.title,
        .idPrefix = "setup-action",
        .succeeded = {"setup-action-continue", "Continue"},
        // A domain that moves on after a failure goes on; any other stays, to try again or skip.
        .failed = install.continuesPastFailure
                      ? StepSheet::Button{"setup-action-continue", "Continue"}
                      : StepSheet::Button{"setup-action-close", "Close"},
    };
    options.batch.continuesPastFailure = install.continuesPastFailure;
    // Maps step IDs back to their remediations for the event callbacks. With a repeated ID,
    // `emplace` keeps the first, so both steps report its method.
    std::map<std::string, ClaudeRemediation> byID;
    for (const auto& remediation : install.remediations) {
        options.batch.steps.push_back(
            runner.step(remediation, SetupWorkflowScreen::kInstallPrompt));
        byID.emplace(remediation.id(), remediation);
    }
    // Each step that starts reports the telemetry method of its remediation, looked up by the
    // step's ID.
    options.startEvents = [byID](const Step& step) {
        return std::vector{events::remediationApplied(step.id, byID.at(step.id).telemetryMethod())};
    };
    // The home folder is read once here, when the options are built, not when each step ends.
    options.endEvents = [byID, home = context.services.fs->homeDirectory()](
                            const Step& step, const StepOutcome& outcome) {
        std::vector<events::Event> sent;
        // The password dialog dismissed says nothing more.
        if (outcome.kind == StepOutcome::Kind::cancelledByUser)
            return sent;
        // A full success reports 0; otherwise the step's exit code, or -1 when there is none. For
        // example, an exit code of 127 reports 127.
        sent.push_back(events::remediationCompleted(
            step.id, outcome.succeededFully() ? 0 : outcome.exitCode.value_or(-1)));
        if (outcome.succeededFully()) {
            if (auto success = successEvent(byID.at(step.id), home))
                sent.push_back(std::move(*success));
        }
        return sent;
    };
    return options;
}

void SetupWorkflowScreen::startInstall(PendingInstall install) {
    // The sheet's finish handler posts to the main queue, so the sheet is destroyed only after its
    // own handler has returned. The `alive` check drops the result when the screen is already
    // gone.
    pendingInstall_ = install;
    progress_ = std::make_unique<StepSheet>(context_, claudeInstallOptions(context_, install),
                                            [this, alive = lifetime()](BatchOutcome outcome) {
                                                // The sheet closes after its own handler has
                                                // returned.
                                                context_.main->post([this, alive, outcome] {
                                                    if (!alive.expired())
                                                        installFinished(outcome);
                                                });
                                            });
    // Showing the sheet starts the batch.
    progress_->appear();
}

void SetupWorkflowScreen::installFinished(const BatchOutcome& outcome) {
    pendingInstall_.reset();
    progress_.reset();
    // Back is blocked while the sheet is up, but the step is checked anyway before its domain ID
    // is used.
    if (step_.kind != Step::Kind::stage)
        return;
    const std::string id = step_.domainID;
    // Success and failure keep a domain in exactly one of `installed_` and `failed_`. Any other
    // outcome, such as a cancel, changes neither set and does not reprobe, so the user stays on
    // the stage.
    if (outcome.kind == BatchOutcome::Kind::succeeded) {
        installed_.insert(id);
        failed_.erase(id);
    } else if (outcome.kind == BatchOutcome::Kind::failed) {
        failed_.insert(id);
        installed_.erase(id);
    }
    const SetupDomain* domain = setupDomain(id);
    const bool movesOnAfterFailure = domain && domain->movesOnAfterFailure;
    // For example, a failure in a domain that moves on after failure still reprobes and then
    // advances; in any other domain, a failure leaves the user on the stage to retry or skip.
    if (outcome.kind == BatchOutcome::Kind::succeeded ||
        (outcome.kind == BatchOutcome::Kind::failed && movesOnAfterFailure))
        reprobe(id);
}

void SetupWorkflowScreen::reprobe(const std::string& domainID) {
    // While this is set, `renderStage` shows the re-check spinner for the domain instead of its
    // actions.
    reprobing_ = domainID;
    context_.mac->refresh(owner(), LookScope::profileAndClaude,
                          [this, domainID](const MacLook& look) {
                              reprobing_.reset();
                              seen(look);
                              // Unless the user has gone back from the step meanwhile.
                              if (step_ == Step{Step::Kind::stage, domainID})
                                  advance(domainID);
                          });
}

void SetupWorkflowScreen::seen(const MacLook& look) {
    // Every new look rebuilds the workflow, so classifications, the summary and `place` reflect
    // the latest state; the cached panels are kept.
    look_ = look;
    workflow_ = buildWorkflow(look_->profile, probes());
}

const ClaudeProbeBundle& SetupWorkflowScreen::probes() const {
    // A static empty bundle lets callers always get a reference, even before any look or when the
    // look has no Claude probes.
    static const ClaudeProbeBundle none;
    return look_ && look_->claude ? *look_->claude : none;
}

}  // namespace kelvano
