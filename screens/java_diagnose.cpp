/*
 * Drives the Java screen: probe the Mac, show the diagnosis, run the chosen fix in a modal sheet,
 * verify it in a fresh login shell, then show the verification, a completion or a failure, and
 * push the system audit (or the product's next-step screen). state_ holds one stage at a time;
 * sheet_, probing_, followUp_ and the saved last diagnosis and plans record what a sheet was
 * started from, so a cancelled fix returns to the diagnosis or verification it came from. Every
 * action checks state_, probing_, sheet_ and whether the screen is still on top before starting
 * anything. The step marks and the visible frame are both derived from the same state. Free
 * helpers build the help and the report section for a failed verification.
 */
#include "screens/java_diagnose.h"

#include "host/text.h"
#include "screens/engine_events.h"
#include "screens/mac_observer.h"
#include "screens/scaffold.h"

namespace kelvano {
namespace {

// Shared by this screen's step marks and the audit it hands them to, so the audit shows them under
// the same group.
constexpr const char* kJavaStepsGroup = "Your Java setup";

using Style = Element::Style;
using Role = Element::Role;

// Trimmed, then cut to its first 200 characters for telemetry; e.g. a 3,000-character java
// -version dump sends only its first 200.
std::string excerpt(const std::string& output) {
    return std::string(text::firstCharacters(text::trimWhitespace(output), 200));
}

// A scaffold whose only content is a large progress indicator labelled with the title; used for
// the Probing and Verifying stages.
Element progressFrame(const AppContext& context, std::string title, std::string explainer) {
    ScreenScaffold frame{std::move(title), std::move(explainer), {}, {}, {}};
    Element indicator = ui::labelled(ui::progress({}, "java-progress"), frame.title);
    indicator.large = true;
    frame.content.push_back(std::move(indicator));
    return frame.render(context);
}

}  // namespace

// The problem line appears only when the verifier reported one; the heading, the explanation and
// the exact command JavaVerifier shows are always there.
std::vector<Element> verificationFailureHelp(const JavaVerifier::Result& result) {
    std::vector<Element> help;
    if (!result.problem.empty())
        help.push_back(ui::text(result.problem, Style::callout, "verify-problem"));
    help.push_back(ui::text("What to do next", Style::headline));
    help.push_back(ui::text(
        "Open a new Terminal window and run this command. It shows what a new shell says about "
        "Java, with any error your start-up files print; a window opened before the fix still has "
        "the old settings."));
    help.push_back(ui::text(std::string(JavaVerifier::commandShown), Style::monospaced,
                            "verify-terminal-command"));
    help.push_back(ui::secondaryText(
        "If Java answers there, try the check again. If it doesn't, copy the report and share it "
        "when you ask for help.",
        Style::callout));
    return help;
}

// Markdown for the copied report; e.g. exit code 1 with no JAVA_HOME gives "- java -version exit
// code: 1" and "- JAVA_HOME: (unset)", and empty output is written as (no output) inside the code
// fence.
std::string verificationReportSection(const Remediation& remediation,
                                      const JavaVerifier::Result& result) {
    std::string section = "## The verification after the fix\n\n";
    section += "After " + remediation.id() +
               ", a new login shell was asked for `java -version` and `JAVA_HOME`.\n\n";
    if (!result.problem.empty())
        section += result.problem + "\n\n";
    section += "- java -version exit code: " + std::to_string(result.javaVersionExitCode) + "\n";
    section += "- JAVA_HOME: " + result.javaHomeValue.value_or("(unset)") + "\n\n";
    section += "```\n";
    const std::string output(text::trimWhitespace(result.javaVersionOutput));
    section += (output.empty() ? std::string("(no output)") : output) + "\n";
    section += "```\n";
    return section;
}

// depth_ is the navigation path's length when the screen is made, 0 without navigation; onTop
// compares against it. The feedback card is always offered here.
JavaDiagnoseScreen::JavaDiagnoseScreen(AppContext context)
    : context_(std::move(context)),
      depth_(context_.navigation ? context_.navigation->path().size() : 0),
      feedback_(context_, true),
      changes_(context_),
      copyReport_(context_),
      verificationReport_(context_) {}

// The screen has its own Back only on Failed and on a failed verification; those are where back()
// probes again instead of leaving.
bool JavaDiagnoseScreen::showsOwnBack() const {
    if (std::holds_alternative<Failed>(state_))
        return true;
    const auto* verified = std::get_if<Verified>(&state_);
    return verified &&
           verifyOutcome(verified->remediation, verified->result) == VerifyOutcome::fail;
}

// true means the back was handled here: always while a sheet is up, so the sheet cannot be left
// that way, and on states with their own Back; false leaves it to the caller.
bool JavaDiagnoseScreen::back() {
    if (sheet_)
        return true;
    if (!showsOwnBack())
        return false;
    lookAgain();
    return true;
}

// True while nothing has been pushed past depth_; e.g. made with a path of 2, the screen is on top
// at 2 and is not at 3 once the audit is pushed.
bool JavaDiagnoseScreen::onTop() const {
    return !context_.navigation || context_.navigation->path().size() <= depth_;
}

void JavaDiagnoseScreen::appear() {
    // Probes only once: a later appear, or one while a probe is pending, changes nothing on the
    // screen.
    if (looked_ || probing_)
        return;
    probe([this](const MacLook& look) {
        // Diagnoses only if nothing moved the screen off Probing while the look was pending.
        if (std::holds_alternative<Probing>(state_))
            run(look.profile);
    });
}

// probing_ blocks the screen's actions while the look is pending; it and looked_ are set before
// then runs, so then already sees the probe as finished.
void JavaDiagnoseScreen::probe(std::function<void(const MacLook&)> then) {
    probing_ = true;
    context_.mac->refresh(owner(), LookScope::profile,
                          [this, then = std::move(then)](const MacLook& look) {
                              probing_ = false;
                              looked_ = true;
                              then(look);
                          });
}

// The latest look the Mac observer holds, or null before any; install plans use an empty profile
// then.
const SystemProfile* JavaDiagnoseScreen::planningProfile() const {
    const auto& look = context_.mac->current();
    return look ? &look->profile : nullptr;
}

void JavaDiagnoseScreen::run(const SystemProfile& profile) {
    // The product's diagnosis profile decides the kind from the probed Java state alone.
    const Diagnosis diagnosis = context_.product->diagnosisProfile().diagnose(profile.javaState);
    std::optional<Remediation> d2;
    // A D2 plan exists only when a JDK was detected; without one the D2 detail shows its "Choosing
    // fix method…" placeholder.
    if (diagnosis.kind() == Diagnosis::Kind::D2_HomeUnset && diagnosis.detectedJDK())
        d2 = Remediation::javaHomeChoice(*diagnosis.detectedJDK(), profile);
    // Sent on every diagnosis, including one made again after Back; only the chooser and the card
    // reports are limited to once a visit.
    context_.telemetry->track(events::javaDiagnosisReached(diagnosis, profile.javaState,
                                                           context_.services.fs->homeDirectory()));
    // A fresh diagnosis has no D1 plan, and clears the follow-up flag so the step marks show Fix
    // as its own step again.
    state_ = Diagnosed{diagnosis, std::nullopt, d2};
    followUp_ = false;
    // A diagnosis made again after Back is the same visit of the screen: its chooser and its card
    // are not reported again.
    diagnosisShown(diagnosis);
}

// Reports the chooser for D1 and D3 once a visit, keyed by kind, and hands the all-clear case to
// the feedback card, which reports its own showing once; other kinds report nothing.
void JavaDiagnoseScreen::diagnosisShown(const Diagnosis& diagnosis) {
    switch (diagnosis.kind()) {
        case Diagnosis::Kind::D1_NoJDK:
            return visit_.trackOnce(*context_.telemetry, "chooser_shown:d1",
                                    events::chooserShown("d1", kRecommendedJavaMajor));
        case Diagnosis::Kind::D3_LegacyOnly:
            return visit_.trackOnce(*context_.telemetry, "chooser_shown:d3",
                                    events::chooserShown("d3", kRecommendedJavaMajor));
        case Diagnosis::Kind::noErrorsFound:
            return feedback_.appear();
        default:
            return;
    }
}

void JavaDiagnoseScreen::startRemediation(const Remediation& plan,
                                          std::optional<Diagnosis> lastDiagnosis,
                                          std::optional<Remediation> lastD1,
                                          std::optional<Remediation> lastD2) {
    // Only from where the user chose it: this screen on top, a diagnosis or a verification's
    // result on it. A press the window still held from before, or a look at the Mac that comes in
    // after the user has moved on, starts nothing.
    const bool choosing =
        std::holds_alternative<Diagnosed>(state_) || std::holds_alternative<Verified>(state_);
    // e.g. a second install press while the first sheet is up finds sheet_ set and returns without
    // tracking or starting anything.
    if (!choosing || sheet_ || probing_ || !onTop())
        return;
    // Saved so a cancel can rebuild the Diagnosed state with the same diagnosis and plans, and so
    // a sheet renders over that diagnosis.
    lastDiagnosis_ = std::move(lastDiagnosis);
    lastD1Remediation_ = std::move(lastD1);
    lastD2Remediation_ = std::move(lastD2);
    // A new fix drops any earlier "no Java to point JAVA_HOME at" notice.
    noJDKForJavaHome_ = false;
    context_.telemetry->track(events::remediationApplied(plan.id(), plan.telemetryMethod()));
    state_ = Remediating{plan};
    // The sheet calls back from inside itself, which is why sheetFinished defers destroying it.
    sheet_ = std::make_unique<JavaFixSheet>(context_, plan, [this](JavaFixSheet::Outcome outcome) {
        sheetFinished(std::move(outcome));
    });
    sheet_->appear();
}

void JavaDiagnoseScreen::sheetFinished(JavaFixSheet::Outcome outcome) {
    // The sheet is still on the call stack: it goes once the main queue has moved on.
    context_.main->post([gone = std::shared_ptr<JavaFixSheet>(std::move(sheet_))] {});
    // startRemediation set Remediating together with sheet_, so the state is Remediating here.
    const Remediation plan = std::get<Remediating>(state_).remediation;
    // Only a cancel can still return to the saved verification; any finished fix makes it stale.
    if (outcome.kind != JavaFixSheet::Outcome::Kind::canceled)
        beforeFollowUp_.reset();
    switch (outcome.kind) {
        case JavaFixSheet::Outcome::Kind::success:
            // Plans that skip verification go straight to Completed with the sheet's message.
            if (plan.skipsVerification()) {
                state_ = Completed{outcome.message};
                return;
            }
            return verify(plan);
        case JavaFixSheet::Outcome::Kind::failure:
            state_ = Failed{outcome.message};
            return;
        case JavaFixSheet::Outcome::Kind::canceled:
            // The follow-up cancelled: back to the verification it was offered on, which leads
            // on to the audit.
            if (followUp_ && beforeFollowUp_) {
                // The saved Verified replaces Remediating, so the screen shows the install's
                // verification and its Set JAVA_HOME offer again.
                state_ = std::move(*beforeFollowUp_);
                beforeFollowUp_.reset();
                followUp_ = false;
                return;
            }
            // Any other cancel shows the diagnosis the fix was started from, with its plans.
            return backToDiagnosis();
    }
}

void JavaDiagnoseScreen::verify(const Remediation& plan) {
    // Verifying shows the progress frame and blocks the choices that startRemediation accepts.
    state_ = Verifying{plan};
    // The services are copied into the task so it needs nothing from the screen; the stop token
    // from the work runner reaches the process runner through stoppingAt.
    const AppServices services = context_.services;
    // The messages name .zshrc where zsh reads it, as the look under the screen saw it.
    std::string zshrcShown = "~/.zshrc";
    // Falls back to "~/.zshrc" when there is no observer, no look yet, or the look lists no .zshrc
    // path.
    if (context_.mac && context_.mac->current() &&
        !context_.mac->current()->profile.startupFiles.zshrc.empty())
        zshrcShown = text::homeShown(context_.mac->current()->profile.startupFiles.zshrc,
                                     services.root.home());
    context_.work->run<JavaVerifier::Result>(
        owner(),
        [services, zshrcShown](std::stop_token stop) {
            return JavaVerifier{
                .shell = ShellRunner{services.stoppingAt(std::move(stop)).processRunner},
                .zshrcShown = zshrcShown}
                .run();
        },
        [this, plan](JavaVerifier::Result result) { verified(plan, std::move(result)); });
}

void JavaDiagnoseScreen::verified(const Remediation& plan, JavaVerifier::Result result) {
    // Parsed once for the telemetry; an unparseable output leaves it empty.
    const auto major = parseMajorVersion(result.javaVersionOutput);
    // One of three events: failed when the result does not pass for what the plan sets,
    // passed-with-legacy for a kept old Java, otherwise passed.
    if (!result.passed(plan.setsJavaHome()))
        context_.telemetry->track(events::javaVerifyFailed(result.javaVersionExitCode,
                                                           excerpt(result.javaVersionOutput)));
    else if (plan.kind() == Remediation::Kind::keepCurrentLegacyJava)
        context_.telemetry->track(
            events::javaVerifyPassedWithLegacy(major, excerpt(result.javaVersionOutput),
                                               plan.text(), context_.services.fs->homeDirectory()));
    else
        context_.telemetry->track(
            events::javaVerifyPassed(major, excerpt(result.javaVersionOutput)));
    const VerifyOutcome outcome = verifyOutcome(plan, result);
    // The follow-up offer is reported whenever a verification ends this way, including after Try
    // again.
    if (outcome == VerifyOutcome::installedWithoutHome)
        context_.telemetry->track(events::verifyOfferedFollowup(plan.id()));
    // Only a failed verification leaves a section for the report; any other outcome clears it with
    // an empty string, which also drops an earlier "Copied".
    verificationReport_.setSeen(
        outcome == VerifyOutcome::fail ? verificationReportSection(plan, result) : std::string());
    state_ = Verified{plan, std::move(result)};
}

void JavaDiagnoseScreen::setJavaHomeFollowUp() {
    // Offered only from a verification on the top screen; the Mac is looked at again first, so the
    // JDK the fix installed can be found.
    if (probing_ || !std::holds_alternative<Verified>(state_) || !onTop())
        return;
    probe([this](const MacLook& look) {
        // The user may have left while the Mac was looked at: nothing starts then.
        if (!std::holds_alternative<Verified>(state_) || !onTop())
            return;
        const auto& jdks = look.profile.javaState.installedJDKs;
        // e.g. the install reported success but the new look lists no JDK.
        if (jdks.empty()) {
            // Nothing to point JAVA_HOME at: say so, with what the Mac looks like now (no Java
            // offers the install).
            run(look.profile);
            // Set after run, which leaves it alone, so the diagnosis run shows carries the notice;
            // the next startRemediation clears it.
            noJDKForJavaHome_ = true;
            return;
        }
        // The first JDK the probe lists, not the newest.
        const JDKInfo jdk = jdks.front();
        const Remediation plan = Remediation::javaHomeChoice(jdk, look.profile);
        // Copied before startRemediation replaces state_ with Remediating.
        Verified offeredOn = std::get<Verified>(state_);
        followUp_ = true;
        // The plan is also the D2 plan, with a home-unset diagnosis for the JDK and no D1 plan; a
        // cancel of this sheet returns to the verification instead.
        startRemediation(plan, Diagnosis::homeUnset(jdk), std::nullopt, plan);
        // startRemediation may refuse; sheet_ shows whether it started.
        if (sheet_)
            beforeFollowUp_ = std::move(offeredOn);
        else
            followUp_ = false;  // refused: nothing started
    });
}

void JavaDiagnoseScreen::backToDiagnosis() {
    // Does nothing when no diagnosis was saved, leaving the state as it is.
    if (!lastDiagnosis_)
        return;
    // The saved plans are restored with it, so the same buttons and choices show again.
    state_ = Diagnosed{*lastDiagnosis_, lastD1Remediation_, lastD2Remediation_};
    followUp_ = false;
    // The same visit: what it already reported is not reported again.
    diagnosisShown(*lastDiagnosis_);
}

void JavaDiagnoseScreen::lookAgain() {
    // Restarts from Probing; ignored while a look is pending or a sheet is up.
    if (probing_ || sheet_)
        return;
    state_ = Probing{};
    probe([this](const MacLook& look) {
        if (std::holds_alternative<Probing>(state_))
            run(look.profile);
    });
}

void JavaDiagnoseScreen::continueToAudit(const std::optional<Diagnosis>& diagnosis) {
    // While the screen probes, what the probe is for has not happened yet.
    if (probing_ || !onTop())
        return;
    // A product with a next-step prompt goes there instead of the audit.
    if (context_.product->nextStepPrompt())
        return context_.navigation->push(Screen::nextStep());
    // Without a diagnosis the audit's completion surface is the post-fix prompt.
    AuditContext audit{
        .entry = AuditEntry::heuristic,
        .completionSurface = diagnosis ? diagnosis->completionSurface()
                                       : CompletionSurface::prompt(BuildIntentSurface::postFix),
        .stepsGroup = kJavaStepsGroup};
    // The audit gets this screen's current marks so it can show the Java steps before its own.
    for (const auto& mark : stepMarks())
        audit.stepsBefore.push_back({mark.name, mark.state});
    context_.navigation->push(Screen::auditScreen(std::move(audit)));
}

// MARK: Rendering

Element JavaDiagnoseScreen::render() {
    // Every stage is shown together with the step marks from place().
    return ui::withPlace(renderState(), place());
}

Element JavaDiagnoseScreen::place() const {
    // Diagnose, fix, verify, then the audit that follows this screen.
    std::vector<Element::StepMark> marks = stepMarks();
    marks.push_back({"System audit", step_state::todo});
    return ui::column({ui::steps(kJavaStepsGroup, std::move(marks), "where-am-i-java")},
                      "where-am-i");
}

std::vector<Element::StepMark> JavaDiagnoseScreen::stepMarks() const {
    std::string diagnose = step_state::done, fix = step_state::todo, verify = step_state::todo;
    // These kinds have nothing to fix; e.g. a D4 diagnosis marks done, skipped, skipped.
    const auto needsNoFix = [](const Diagnosis& diagnosis) {
        const auto kind = diagnosis.kind();
        return kind == Diagnosis::Kind::noErrorsFound ||
               kind == Diagnosis::Kind::D4_ModernHomeSet || kind == Diagnosis::Kind::unknown;
    };
    std::visit(Overloaded{
                   [&](const Probing&) { diagnose = step_state::current; },
                   [&](const Diagnosed& diagnosed) {
                       if (needsNoFix(diagnosed.diagnosis))
                           fix = verify = step_state::skipped;
                       else
                           fix = step_state::current;
                   },
                   [&](const Remediating&) { fix = step_state::current; },
                   [&](const Verifying&) {
                       fix = step_state::done;
                       verify = step_state::current;
                   },
                   [&](const Verified& verified) {
                       fix = step_state::done;
                       const bool passed = verifyOutcome(verified.remediation, verified.result) ==
                                           VerifyOutcome::pass;
                       // Any outcome but pass needs the user, including an install that still
                       // lacks JAVA_HOME; e.g. a failed check marks done, done, needsYou.
                       verify = passed ? step_state::done : step_state::needsYou;
                   },
                   [&](const Completed&) {
                       fix = step_state::done;
                       verify = step_state::skipped;
                   },
                   [&](const Failed&) { fix = step_state::needsYou; },
               },
               state_);
    // A sheet marks Fix current whatever the state says.
    if (sheet_)
        fix = step_state::current;
    // The JAVA_HOME follow-up belongs to the verification of the install: where it stands is
    // the verification's state, the fix itself done.
    if (followUp_ && fix != step_state::done) {
        // e.g. while the follow-up sheet is up Fix is current, so the marks read done, done,
        // current.
        verify = fix;
        fix = step_state::done;
    }
    return {{"Diagnose", diagnose}, {"Fix", fix}, {"Verify", verify}};
}

Element JavaDiagnoseScreen::renderState() {
    // The sheet is modal: the diagnosis it was started from stays underneath, out of reach.
    if (sheet_)
        return ui::withSheet(renderDetail(lastDiagnosis_.value_or(Diagnosis::unknown(""))),
                             sheet_->render(), "remediation-sheet");
    // Remediating without a sheet shows the saved diagnosis, or an unknown one with an empty
    // detail.
    return std::visit(
        Overloaded{
            [&](const Probing&) {
                return progressFrame(context_, "Diagnosing Java…",
                                     "Running three quick checks to figure out what's going on.");
            },
            [&](const Diagnosed& diagnosed) { return renderDetail(diagnosed.diagnosis); },
            [&](const Remediating&) {
                return renderDetail(lastDiagnosis_.value_or(Diagnosis::unknown("")));
            },
            [&](const Verifying&) {
                return progressFrame(
                    context_, "Verifying…",
                    "Re-running `java -version` in a fresh login shell to confirm the fix took.");
            },
            [&](const Verified& verified) { return renderVerified(verified); },
            [&](const Completed& completed) {
                ScreenScaffold frame{"Done", completed.message, {}, {}, {}};
                // Continues with the saved diagnosis, whose completion surface the audit uses.
                frame.content.push_back(ui::button("continue-to-audit", "Continue to system audit",
                                                   Role::prominent,
                                                   [this] { continueToAudit(lastDiagnosis_); }));
                return frame.render(context_);
            },
            [&](const Failed& failed) {
                // The copy button sits first, and Back probes again rather than restoring the old
                // diagnosis, so the diagnosis reflects the Mac after the failed fix.
                ScreenScaffold frame{"Something went wrong", failed.message, {}, {}, {}};
                // Back to the diagnosis is the way on; the report sits beside it.
                std::vector<Element> actions;
                if (auto copy = copyReport_.render())
                    actions.push_back(std::move(*copy));
                actions.push_back(ui::labelled(
                    ui::button("error-back", "Back", Role::prominent, [this] { lookAgain(); }),
                    "Back to the diagnosis"));
                frame.content.push_back(ui::row(std::move(actions)));
                return frame.render(context_);
            },
        },
        state_);
}

// One choice per choosable major; a press writes into chosenMajor, a member the caller passes, so
// the pick lasts across renders and later diagnoses.
Element JavaDiagnoseScreen::renderChooser(const std::string& screenContext, int& chosenMajor) {
    std::vector<Element> rows;
    for (const int major : kChoosableJavaMajors) {
        const bool selected = major == chosenMajor;
        rows.push_back(ui::column({
            ui::choice("diagnosis-" + screenContext + "-pick-java-" + std::to_string(major),
                       javaMajorLabel(major), selected,
                       [&chosenMajor, major] { chosenMajor = major; }),
            ui::secondaryText(javaMajorExplanation(major), Style::callout),
        }));
    }
    return ui::column(std::move(rows), "diagnosis-" + screenContext + "-chooser");
}

// Builds the detail for a diagnosis kind: a version chooser with install for D1 and D3, the D2
// plan for an unset JAVA_HOME, and just a continue button for the rest, with the feedback card
// above it when all is clear.
Element JavaDiagnoseScreen::renderDetail(const Diagnosis& diagnosis) {
    ScreenScaffold frame{diagnosis.headline(), diagnosis.detail(), "diagnose-headline", {}, {}};
    if (noJDKForJavaHome_)
        frame.content.push_back(ui::text(
            "We couldn't find a Java installation to point JAVA_HOME at, so JAVA_HOME is still "
            "unset.",
            Style::callout, "diagnosis-no-jdk-for-java-home"));
    const auto& urls = context_.product->urls();
    // Plans the install against the latest look when pressed, not when rendered.
    const auto install = [this, diagnosis](int major) {
        const SystemProfile* profile = planningProfile();
        const Remediation plan =
            Remediation::installChoice(major, profile ? *profile : SystemProfile{});
        startRemediation(plan, diagnosis, plan, std::nullopt);
    };
    const auto continueButton = [this, diagnosis] {
        Element button = ui::button("continue-to-audit", "Continue to system audit",
                                    Role::prominent, [this, diagnosis] {
                                        // Checked again at press time as well as through enabled.
                                        if (probing_)
                                            return;
                                        // Leaving from the all-clear diagnosis reports a shown,
                                        // unanswered feedback card as dismissed.
                                        if (diagnosis.kind() == Diagnosis::Kind::noErrorsFound)
                                            feedback_.leaving();
                                        continueToAudit(diagnosis);
                                    });
        button.enabled = !probing_;
        return button;
    };
    switch (diagnosis.kind()) {
        case Diagnosis::Kind::D1_NoJDK:
        case Diagnosis::Kind::D3_LegacyOnly: {
            const bool none = diagnosis.kind() == Diagnosis::Kind::D1_NoJDK;
            const std::string screenContext = none ? "d1" : "d3";
            // A reference to the member, so the install button installs whatever major is chosen
            // when it is pressed.
            int& chosen = none ? d1ChosenMajor_ : d3ChosenMajor_;
            frame.content.push_back(renderChooser(screenContext, chosen));
            Element installButton =
                ui::button("diagnosis-" + screenContext + "-install-chosen",
                           "Install Java " + std::to_string(chosen), Role::prominent,
                           [install, &chosen] { install(chosen); });
            frame.content.push_back(std::move(installButton));
            if (none) {
                frame.content.push_back(webLink(context_.platform, "remediation-secondary-link",
                                                "Other Java install methods", urls.javaDownload));
            } else if (diagnosis.detectedJDK()) {
                frame.content.push_back(ui::button(
                    "diagnosis-d3-keep-legacy", "Keep my current Java", Role::bordered,
                    [this, diagnosis] {
                        const auto plan = Remediation::keepLegacyChoice(*diagnosis.detectedJDK());
                        startRemediation(plan, diagnosis, std::nullopt, plan);
                    }));
            }
            break;
        }
        case Diagnosis::Kind::D2_HomeUnset: {
            // Under a sheet, the plans of the diagnosis it was started from.
            const auto* diagnosed = std::get_if<Diagnosed>(&state_);
            // Under a sheet the state is Remediating, so the saved D2 plan is used; the D1 plan is
            // only taken from a live Diagnosed.
            const auto& offered = diagnosed ? diagnosed->d2Remediation : lastD2Remediation_;
            const auto d1 = diagnosed ? diagnosed->d1Remediation : std::nullopt;
            if (const auto& plan = offered) {
                frame.content.push_back(
                    ui::text(plan->description(), Style::body, "remediation-description"));
                frame.content.push_back(ui::button("remediation-primary-button", plan->label(),
                                                   Role::prominent,
                                                   [this, diagnosis, d1, plan = *plan] {
                                                       startRemediation(plan, diagnosis, d1, plan);
                                                   }));
            } else {
                // Shown when there is no D2 plan, as when run found no detected JDK.
                frame.content.push_back(ui::progress("Choosing fix method…"));
            }
            frame.content.push_back(webLink(context_.platform, "remediation-secondary-link",
                                            "Read the JAVA_HOME article", urls.javaHome));
            break;
        }
        case Diagnosis::Kind::noErrorsFound:
            if (auto card = feedback_.render())
                frame.content.push_back(std::move(*card));
            frame.content.push_back(continueButton());
            break;
        case Diagnosis::Kind::D4_ModernHomeSet:
        case Diagnosis::Kind::unknown:
            frame.content.push_back(continueButton());
            break;
    }
    return frame.render(context_);
}

// The title and explainer follow the outcome, and their words change with whether the plan sets
// JAVA_HOME; the raw java -version output and JAVA_HOME value always show.
Element JavaDiagnoseScreen::renderVerified(const Verified& verified) {
    const Remediation& plan = verified.remediation;
    const JavaVerifier::Result& result = verified.result;
    const VerifyOutcome outcome = verifyOutcome(plan, result);
    const bool setsHome = plan.setsJavaHome();
    std::string title;
    std::string explainer;
    switch (outcome) {
        case VerifyOutcome::pass:
            title = setsHome ? "Java configured" : "Java installed";
            explainer = "Here's the actual output from a fresh `'java -version'`.";
            break;
        case VerifyOutcome::installedWithoutHome:
            title = "Java installed";
            explainer =
                "Java is installed, but your shell doesn't know where to find it yet. One more "
                "step.";
            break;
        case VerifyOutcome::fail:
            title = setsHome ? "Java configuration incomplete" : "Java install incomplete";
            explainer =
                "The remediation completed but Java still isn't running correctly. Read the "
                "article.";
            break;
    }
    ScreenScaffold frame{title, explainer, "verify-title", {}, {}};
    // The result's own check, used for the result styling and the legacy warning, apart from the
    // outcome that picks the title and actions.
    const bool passed = result.passed(setsHome);
    frame.content.push_back(ui::column(
        {
            ui::text("java -version", Style::headline),
            ui::text(result.javaVersionOutput.empty()
                         ? "(no output)"
                         : std::string(text::trimWhitespace(result.javaVersionOutput)),
                     Style::monospaced, "verify-java-version"),
            ui::text("JAVA_HOME", Style::headline),
            ui::text(result.javaHomeValue.value_or("(unset)"), Style::monospaced,
                     "verify-java-home"),
        },
        passed ? "verify-result-pass" : "verify-result-fail"));
    // e.g. output that parses to 8 gives "Java 8 cannot run…"; when no major parses, "this old
    // version" stands in.
    if (plan.kind() == Remediation::Kind::keepCurrentLegacyJava && passed) {
        const auto major = parseMajorVersion(result.javaVersionOutput);
        frame.content.push_back(
            ui::text("JAVA_HOME is now set, but Java " +
                         (major ? std::to_string(*major) : std::string("this old version")) +
                         " cannot run software that requires a newer Java.",
                     Style::callout, "verify-legacy-warning"));
    }
    // Disabled while the follow-up looks for the new Java: the fix it leads to starts here.
    Element continueButton =
        ui::button("continue-to-audit", "Continue to system audit", Role::prominent,
                   [this] { continueToAudit(lastDiagnosis_); });
    // Disabled while a probe is pending; the press handler checks onTop and probing_ again.
    continueButton.enabled = !probing_;
    switch (outcome) {
        case VerifyOutcome::pass:
            frame.content.push_back(continueButton);
            break;
        // The continue button stays beside Set JAVA_HOME so the user can move on without the
        // follow-up.
        case VerifyOutcome::installedWithoutHome: {
            std::vector<Element> section = {
                ui::text("Now point JAVA_HOME at the new Java", Style::headline)};
            if (probing_)
                section.push_back(ui::progress("Looking for the new Java…"));
            Element setHome = ui::button("verify-set-java-home", "Set JAVA_HOME (recommended)",
                                         Role::prominent, [this] { setJavaHomeFollowUp(); });
            setHome.enabled = !probing_;
            // The follow-up is the step the screen recommends; moving on is the other way.
            continueButton.role = Element::Role::bordered;
            section.push_back(ui::row({std::move(setHome), continueButton}));
            frame.content.push_back(ui::column(std::move(section), "verify-followup"));
            break;
        }
        case VerifyOutcome::fail: {
            // The help comes first, then the actions in a row: Try again, the report when there is
            // one, and Back.
            std::vector<Element> next = verificationFailureHelp(result);
            std::vector<Element> actions = {
                ui::button("verify-try-again", "Try again", Role::prominent, [this] {
                    // Re-runs the verification for the plan still shown; nothing if the state has
                    // already moved on.
                    if (const auto* shown = std::get_if<Verified>(&state_)) {
                        const Remediation plan = shown->remediation;
                        verify(plan);
                    }
                })};
            if (auto copy = verificationReport_.render())
                actions.push_back(std::move(*copy));
            actions.push_back(ui::labelled(
                ui::button("verify-back", "Back", Role::bordered, [this] { lookAgain(); }),
                "Back to the diagnosis"));
            next.push_back(ui::row(std::move(actions)));
            frame.content.push_back(ui::column(std::move(next), "verify-next-steps"));
            frame.content.push_back(webLink(context_.platform, "verify-article-link",
                                            "Open the article",
                                            context_.product->urls().javaUnableToLocate));
            break;
        }
    }
    // Listed under every outcome; it renders nothing when the visit changed nothing.
    if (auto changes = changes_.render())
        frame.content.push_back(std::move(*changes));
    return frame.render(context_);
}

}  // namespace kelvano
