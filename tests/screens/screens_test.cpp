#include "screens/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "journal/change_journal.h"
#include "product/change_journal_setup.h"
#include "screens/changes_section.h"
#include "screens/domain_panel.h"
#include "screens/engine_events.h"
#include "screens/feedback_card.h"
#include "screens/recording.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/snapshot_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

// The screens on a demo Mac, driven by identifier the way the window and --drive drive them.
class Screens : public ::testing::Test, protected RecordedParts {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    AppServices services = AppServices::live(mac.root());
    std::unique_ptr<RootFlow> root;

    void launch(const ProductConfig& product = ProductConfig::claude(),
                std::shared_ptr<MacObserving> observer = nullptr) {
        ASSERT_TRUE(mac.ok());
        AppContext handed = context(services, product);
        if (observer)
            handed.mac = std::move(observer);
        root = std::make_unique<RootFlow>(handed);
        root->appear();
    }
    // What a user sees and presses.
    Element screen() { return root->render(); }
    void press(const std::string& id) {
        const Element tree = screen();
        const Element* element = findElement(tree, id);
        ASSERT_NE(element, nullptr) << "no " << id << " on " << toJSON(tree).dump();
        element->onPress();
        main.drain();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> all;
        forEachElement(screen(), [&](const Element& e) {
            if (e.kind == Element::Kind::text)
                all.push_back(e.text);
        });
        return all;
    }
    void waitForWork() { settle(); }
    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& event : telemetry.events())
            names.push_back(event.name);
        return names;
    }
};

TEST_F(Screens, FirstLaunchAsksForConsentOnceAndRemembersIt) {
    launch();
    EXPECT_EQ(texts().front(), "Welcome to Kelvano for Claude Code");
    const Element consent = screen();
    const Element* privacy = findElement(consent, "consent-privacy-link");
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->text, "tallowby.com/kelvano/privacy");
    press("consent-privacy-link");
    EXPECT_EQ(platform.takeActions()[0].at("url"), "https://tallowby.com/kelvano/privacy");

    press("consent-continue");
    EXPECT_EQ(services.store->boolean("tallowby.kelvano.claude.consented"), true);
    EXPECT_NE(findElement(screen(), "welcome-diagnose-button"), nullptr);
    waitForWork();
    ASSERT_EQ(eventNames(), (std::vector<std::string>{"consent_given", "app_launched"}));
    const auto& launched = telemetry.events()[1].data;
    EXPECT_EQ(launched.at("macos_major"), JSONValue(14));
    EXPECT_EQ(launched.at("has_homebrew"), JSONValue(true));
    EXPECT_EQ(launched.at("arch"), JSONValue("arm64"));

    // The next launch goes straight to the welcome screen and reports the launch once.
    RecordingTelemetry second;
    AppNavigation secondNavigation;
    RootFlow again(AppContext{.services = services,
                              .product = &ProductConfig::claude(),
                              .main = &main,
                              .work = &work,
                              .telemetry = &second,
                              .platform = &platform,
                              .navigation = &secondNavigation});
    again.appear();
    EXPECT_TRUE(again.hasConsented());
    waitForWork();
    ASSERT_EQ(second.events().size(), 1u);
    EXPECT_EQ(second.events()[0].name, "app_launched");
}

// Every screen reads what is on the Mac from the one observer it is handed: here a snapshot of a
// Mac without Homebrew, though the demo Mac under it has Homebrew.
TEST_F(Screens, TheLaunchAndTheDiagnosisReadTheObserversLook) {
    MacLook look;
    look.profile.macosVersion = {15, 1, 0};
    look.claude = ClaudeProbeBundle{};
    auto snapshot = std::make_shared<testing::SnapshotMac>(main, look);
    services.store->set("tallowby.kelvano.claude.consented", true);
    launch(ProductConfig::claude(), snapshot);
    waitForWork();
    ASSERT_EQ(telemetry.events().size(), 1u);
    EXPECT_EQ(telemetry.events()[0], events::appLaunched(&look.profile));

    press("welcome-diagnose-button");
    waitForWork();
    EXPECT_EQ(snapshot->refreshes(), 1);
    const auto shown = texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Homebrew: not installed"), shown.end());
}

TEST_F(Screens, WelcomeStartsTheSetupAndTheDiagnosisSummaryFollowsTheProbes) {
    services.store->set("tallowby.kelvano.claude.consented", true);
    launch();
    const Element welcome = screen();
    const Element* start = findElement(welcome, "welcome-diagnose-button");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text, "Check my setup");
    EXPECT_EQ(texts()[0], "Is your Mac ready for Claude Code?");
    press("welcome-diagnose-button");
    EXPECT_EQ(navigation.path(), std::vector<Screen>{Screen::setupWorkflow()});
    EXPECT_NE(findElement(screen(), "loading-progress"), nullptr);
    EXPECT_EQ(root->windowTitle(), "Kelvano for Claude Code");

    waitForWork();
    EXPECT_EQ(root->windowTitle(), "Diagnosis");
    const auto shown = texts();
    EXPECT_EQ(shown[0], "Here's what the system check found");
    EXPECT_EQ(shown[1], "Nothing changes on your Mac without your okay.");
    // The demo Mac: Homebrew and the CLI ready, Desktop missing; Warp and Codex are not listed.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.end()),
              (std::vector<std::string>{"Homebrew: installed", "Claude Code: installed",
                                        "Claude Desktop: not installed"}));
    std::vector<events::Event> reached;
    for (const auto& event : telemetry.events()) {
        if (event.name == "diagnosis_reached")
            reached.push_back(event);
    }
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0], events::setupDiagnosisReached("fixable", 2, 0));

    // Homebrew, Claude Code and Warp are ready and passed over: Claude Desktop is next.
    press("diagnosis-continue");
    EXPECT_EQ(root->windowTitle(), "AI desktop");
    EXPECT_EQ(texts()[0], "Add Claude Desktop");
    // The user's place: the groups of domains, each marked.
    const auto marks = [&](const char* group) {
        std::string shown;
        const Element tree = screen();
        if (const Element* steps = findElement(tree, group)) {
            for (const auto& mark : steps->stepMarks)
                shown += mark.name + "=" + mark.state + " ";
        }
        return shown;
    };
    EXPECT_EQ(marks("where-am-i-main"),
              "Homebrew=done Claude Code=done Warp=done Claude Desktop=current Codex=todo ");
    EXPECT_EQ(marks("where-am-i-extras"),
              "Example project=todo Agent skills=todo MCP servers=todo ");

    // Approving the install shows the progress sheet over the step, which runs it on the demo
    // Mac; its Cancel is the sheet's way out.
    press("install-brew:claude");
    EXPECT_EQ(root->windowTitle(), "Install Claude Desktop");
    {
        const Element tree = screen();
        ASSERT_EQ(tree.children.size(), 2u);
        EXPECT_EQ(tree.children.back().kind, Element::Kind::sheet);
        EXPECT_FALSE(findElement(tree.children.front(), "stage-skip")->enabled);
        EXPECT_TRUE(findElement(tree, "setup-action-cancel")->cancels);
    }
    EXPECT_NE(findElement(screen(), "setup-action-cancel"), nullptr);
    waitForWork();
    const Element sheet = screen();
    const Element* transcript = findElement(sheet, "setup-action-transcript");
    ASSERT_NE(transcript, nullptr);
    EXPECT_EQ(transcript->lines.back(), "🍺  claude was successfully installed!");
    press("setup-action-continue");
    waitForWork();
    // Probed again: Claude Desktop is there now, and Codex is next.
    EXPECT_EQ(root->windowTitle(), "AI coding tools (continued)");
    EXPECT_EQ(texts()[0], "Also install Codex?");
    const auto names = eventNames();
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"remediation_applied", "remediation_completed",
                                        "claude_desktop_installed"}));
    press("stage-skip");
    EXPECT_EQ(marks("where-am-i-main"),
              "Homebrew=done Claude Code=done Warp=done Claude Desktop=done Codex=skipped ");

    // Past the core domains: the paid-plan note, then the verification in a fresh login shell.
    EXPECT_EQ(root->windowTitle(), "Before you sign in");
    press("paid-plan-continue");
    EXPECT_NE(findElement(screen(), "verifying-progress"), nullptr);
    waitForWork();
    EXPECT_EQ(telemetry.events().back(), events::claudeVerifyPassed("2.0.14 (Claude Code)"));
    // Verified: the extras, each skipped here, then the gate.
    std::vector<std::string> offers;
    while (root->windowTitle() != "Keep going?") {
        offers.push_back(texts()[0]);
        press("stage-skip");
    }
    EXPECT_EQ(offers,
              (std::vector<std::string>{"Set up a project", "Add SKILLS", "Add MCP servers"}));
    press("finish-here");
    EXPECT_EQ(root->windowTitle(), "Done");
    const Element outcome = screen();
    const Element* checklist = findElement(outcome, "outcome-checklist");
    ASSERT_NE(checklist, nullptr);
    std::vector<std::string> checked;
    forEachElement(*checklist, [&](const Element& e) {
        if (e.kind == Element::Kind::text)
            checked.push_back(e.text);
    });
    EXPECT_EQ(checked, (std::vector<std::string>{"Claude Code CLI installed — version 2.0.14",
                                                 "Claude Desktop installed"}));
    press("outcome-open-warp");
    EXPECT_EQ(platform.takeActions().back().at("path"), mac.path("/Applications/Warp.app"));
    EXPECT_EQ(telemetry.events().back(), events::appOpened("Warp.app"));

    // The answer, then the feedback card; Done without a score counts as dismissed.
    press("outcome-resolved");
    EXPECT_EQ(root->windowTitle(), "One last thing");
    EXPECT_NE(findElement(screen(), "nps-card"), nullptr);
    const auto answered = eventNames();
    EXPECT_EQ(std::vector<std::string>(answered.end() - 2, answered.end()),
              (std::vector<std::string>{"claude_outcome_reported", "nps_shown"}));
    press("nps-done");
    EXPECT_EQ(eventNames().back(), "nps_dismissed");
    EXPECT_TRUE(navigation.path().empty());
}

// Back in the setup goes to the step the user saw before (never to one passed over), from the
// first step off the setup; a failed install is marked failed, a step moved past without an
// install skipped; "Leave setup" goes home from any step; and an answer that comes in after Back
// moves nothing.
TEST_F(Screens, BackGoesToTheStepSeenBeforeAndLeavingIsItsOwnAction) {
    services.store->set("tallowby.kelvano.claude.consented", true);
    mac.setAnswer("brew install --cask claude", 1, "", "Error: Download failed\n");
    launch();
    press("welcome-diagnose-button");
    waitForWork();
    const auto marks = [&] {
        std::string shown;
        const Element tree = screen();
        if (const Element* steps = findElement(tree, "where-am-i-main")) {
            for (const auto& mark : steps->stepMarks)
                shown += mark.name + "=" + mark.state + " ";
        }
        return shown;
    };
    press("diagnosis-continue");
    ASSERT_EQ(texts()[0], "Add Claude Desktop");

    // The install fails: the sheet says so and its button closes it; the step stays, marked.
    // Nothing behind the sheet can be pressed meanwhile, "Leave setup" included.
    press("install-brew:claude");
    {
        const Element tree = screen();
        EXPECT_FALSE(findElement(tree, "setup-leave")->enabled);
    }
    waitForWork();
    {
        const Element tree = screen();
        const Element* failure = findElement(tree, "setup-action-failure");
        ASSERT_NE(failure, nullptr) << toJSON(tree).dump();
        EXPECT_EQ(failure->text, "“Install Claude Desktop” failed (exit code 1).");
        EXPECT_EQ(findElement(tree, "setup-action-title")->text, "Install Claude Desktop");
    }
    press("setup-action-close");
    EXPECT_EQ(texts()[0], "Add Claude Desktop");
    press("stage-skip");
    ASSERT_EQ(texts()[0], "Also install Codex?");
    EXPECT_EQ(marks(),
              "Homebrew=done Claude Code=done Warp=done Claude Desktop=failed "
              "Codex=current ");

    // Back: Claude Desktop (not Warp, which was passed over), the diagnosis, then off the setup.
    root->goBack();
    EXPECT_EQ(texts()[0], "Add Claude Desktop");
    EXPECT_EQ(navigation.path(), std::vector<Screen>{Screen::setupWorkflow()});
    root->goBack();
    EXPECT_EQ(texts()[0], "Here's what the system check found");
    root->goBack();
    EXPECT_TRUE(navigation.path().empty());

    // Again, to the paid-plan note, moving past both steps; Back from the verification's wait
    // returns to the note, and the answer that comes in after moves nothing.
    press("welcome-diagnose-button");
    waitForWork();
    press("diagnosis-continue");
    press("stage-skip");
    press("stage-skip");
    EXPECT_EQ(root->windowTitle(), "Before you sign in");
    EXPECT_EQ(marks(),
              "Homebrew=done Claude Code=done Warp=done Claude Desktop=skipped "
              "Codex=skipped ");
    press("paid-plan-continue");
    root->goBack();
    waitForWork();
    EXPECT_EQ(root->windowTitle(), "Before you sign in");
    // Asked again while the first check still runs: one answer moves on, once.
    press("paid-plan-continue");
    root->goBack();
    press("paid-plan-continue");
    waitForWork();
    const auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "verify_passed"), 1);
    EXPECT_EQ(texts()[0], "Set up a project");

    // Leaving is said in words, and goes home from where the user is.
    press("setup-leave");
    EXPECT_TRUE(navigation.path().empty());
}

// Skills are offered only where they can go: Claude Code installed and never run yet takes them;
// "Add selected" with nothing ticked is off; a Mac with no agent says which
// are missing instead of offering anything.
TEST_F(Screens, SkillsAreOfferedOnlyWhereTheyCanGo) {
    services.store->set("tallowby.kelvano.claude.consented", true);
    ASSERT_FALSE(std::filesystem::exists(mac.path("~/.claude")));
    launch();
    press("welcome-diagnose-button");
    waitForWork();
    press("diagnosis-continue");
    press("stage-skip");
    press("stage-skip");
    press("paid-plan-continue");
    waitForWork();
    ASSERT_EQ(texts()[0], "Set up a project");
    press("stage-skip");
    ASSERT_EQ(texts()[0], "Add SKILLS");
    // The one ticked by default, off and on again.
    const auto toggle = [&](bool on) {
        const Element tree = screen();
        const Element* box = findElement(tree, "skill-avoid-ai-writing");
        ASSERT_NE(box, nullptr) << toJSON(tree).dump();
        box->onToggle(on);
    };
    const auto addEnabled = [&] {
        const Element tree = screen();
        const Element* add = findElement(tree, "add-skills");
        return add && add->enabled;
    };
    toggle(false);
    EXPECT_FALSE(addEnabled());
    toggle(true);
    ASSERT_TRUE(addEnabled());
    press("add-skills");
    EXPECT_TRUE(hasSheet(screen()));
    EXPECT_EQ(root->windowTitle(), "Add skills");
    waitForWork();
    // Whatever else this build lacks, the skill had an agent to go to.
    const Element sheet = screen();
    const Element* transcript = findElement(sheet, "setup-action-transcript");
    ASSERT_NE(transcript, nullptr);
    for (const auto& line : transcript->lines)
        EXPECT_EQ(line.find("No AI agent"), std::string::npos) << line;
}

// What changed lists one entry per file and step, named by what the user knows: a step that made
// ~/.zshrc and then added to it made ~/.zshrc, and undoing that entry removes it; an install is
// named as its step calls it.
TEST(WhatChanged, OneEntryPerFileAndStepAndUndoTakesBackTheWholeStep) {
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    RecordedParts parts;
    AppServices services = AppServices::live(mac.root());
    services.journal = changeJournal(ProductConfig::claude(), services);
    {
        const auto fs =
            JournalingFileSystem::forStep(services.fs, services.journal, "shell-config");
        const std::string zshrc = mac.path("~/.zshrc");
        ASSERT_TRUE(fs->writeTextAtomically(zshrc, "# one\n", std::nullopt));
        ASSERT_TRUE(fs->writeTextAtomically(zshrc, "# one\n# two\n", std::nullopt));
        EXPECT_EQ(settleStep(fs), std::vector<std::string>{});
    }
    ASSERT_TRUE(services.journal->append({.step = "brew:claude",
                                          .file = "Claude Desktop",
                                          .kind = "installed",
                                          .command = "brew install --cask claude"}));
    ChangesSection changes(parts.context(services, ProductConfig::claude()));
    const auto rows = [&] {
        std::vector<std::string> shown;
        const auto section = changes.render();
        if (!section)
            return shown;
        forEachElement(*section, [&](const Element& e) {
            if (e.kind == Element::Kind::text && e.id.starts_with("change-"))
                shown.push_back(e.text);
        });
        return shown;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"Installed Claude Desktop", "Created ~/.zshrc"}));
    const auto press = [&](const std::string& suffix) {
        const auto section = changes.render();
        ASSERT_TRUE(section);
        const Element* found = nullptr;
        forEachElement(*section, [&](const Element& e) {
            if (!found && e.id.ends_with(suffix) && e.onPress)
                found = &e;
        });
        ASSERT_NE(found, nullptr) << toJSON(*section).dump();
        found->onPress();
        parts.settle();
    };
    press("-undo");
    press("-confirm");
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zshrc")));
    // The undo is one step too: one entry, for the file it removed.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Removed ~/.zshrc", "Installed Claude Desktop",
                                                "Created ~/.zshrc"}));
}

TEST(SkillsWithoutAnAgent, SayWhichAreMissingAndOfferNothing) {
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    RecordedParts parts;
    AppServices services = AppServices::live(mac.root());
    AppContext context = parts.context(services, ProductConfig::claude());
    SystemProfile profile;
    const ClaudeProbeBundle probes;
    const std::vector<ClaudeRemediation> offered;
    const PanelHost host{context, profile, probes, offered, {}, {}};
    const auto area = makeDomainPanel("skills")->render(host);
    ASSERT_EQ(area.size(), 1u);
    EXPECT_EQ(area[0].id, "skills-no-agent");
    EXPECT_NE(area[0].text.find("(Claude Code or Codex)"), std::string::npos);
    const auto servers = makeDomainPanel("mcp")->render(host);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].id, "mcp-no-agent");
}

// Done right after Submit, before the thanks show: the score was given, so nothing reports the
// card as dismissed.
TEST_F(Screens, DoneRightAfterSubmitIsNotADismissal) {
    services.store->set("tallowby.kelvano.claude.consented", true);
    launch();
    waitForWork();
    press("welcome-diagnose-button");
    waitForWork();
    for (int step = 0; step < 40 && root->windowTitle() != "One last thing"; ++step) {
        const Element tree = screen();
        for (const char* id : {"diagnosis-continue", "stage-skip", "paid-plan-continue",
                               "finish-here", "outcome-resolved"}) {
            if (findElement(tree, id)) {
                press(id);
                break;
            }
        }
        waitForWork();
    }
    ASSERT_EQ(root->windowTitle(), "One last thing");
    press("nps-score-9");
    press("nps-submit");
    press("nps-done");
    const auto names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "nps_submitted"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "nps_dismissed"), names.end());
    EXPECT_TRUE(navigation.path().empty());
}

// Two `claude` installs block the CLI step. The conflict is reported as the step is entered, with
// the answer that entered it, and drawing the step again sends nothing more.
TEST_F(Screens, TheClaudeConflictIsReportedOnEnteringTheStepOnce) {
    services.store->set("tallowby.kelvano.claude.consented", true);
    mac.installProgram("~/.local/bin/claude");
    launch();
    waitForWork();
    press("welcome-diagnose-button");
    waitForWork();
    const Element summary = screen();
    findElement(summary, "diagnosis-continue")->onPress();
    main.drain();
    const auto count = [&] {
        const auto names = eventNames();
        return std::count(names.begin(), names.end(), "claude_conflict_surfaced");
    };
    EXPECT_EQ(count(), 1);
    EXPECT_NE(findElement(screen(), "stage-detail"), nullptr);
    screen();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(telemetry.events().back(), events::claudeConflictSurfaced(2));
}

TEST_F(Screens, AFailedVerificationGoesStraightToTheOutcome) {
    services.store->set("tallowby.kelvano.claude.consented", true);
    services.store->set("tallowby.kelvano.claude.nps_submitted", true);
    mac.setAnswer("claude --version", 127, "", "zsh: command not found: claude\n");
    launch();
    press("welcome-diagnose-button");
    waitForWork();
    press("diagnosis-continue");
    while (root->windowTitle() != "Before you sign in") {
        const Element tree = screen();
        press(findElement(tree, "stage-skip") ? "stage-skip" : "stage-continue");
        waitForWork();
    }
    press("paid-plan-continue");
    waitForWork();
    EXPECT_EQ(root->windowTitle(), "Done");
    EXPECT_EQ(telemetry.events().back(), events::claudeVerifyFailed(127));
    const Element outcome = screen();
    EXPECT_EQ(findElement(outcome, "outcome-checklist"), nullptr);
    ASSERT_NE(findElement(outcome, "outcome-version-output"), nullptr);
    EXPECT_EQ(findElement(outcome, "outcome-version-output")->text,
              "zsh: command not found: claude");
    // A score was submitted on an earlier run: the answer leads home, without the card.
    press("outcome-blocked");
    EXPECT_EQ(telemetry.events().back(), events::claudeOutcomeReported("blocked", "not_resolved"));
    EXPECT_TRUE(navigation.path().empty());
}

TEST_F(Screens, FeedbackCardSubmitsOnceAndIsRemembered) {
    launch();
    const AppContext context = root->context();
    int submitted = 0;
    NPSFeedbackCard card(context, [&] { ++submitted; });
    card.thanksDelay = std::chrono::milliseconds(0);
    const auto pressOnCard = [&](const std::string& id) {
        const Element tree = *card.render();
        findElement(tree, id)->onPress();
    };
    EXPECT_EQ(findElement(*card.render(), "nps-submit"), nullptr);  // no score yet
    pressOnCard("nps-score-7");
    pressOnCard("nps-score-0");
    const Element scored = *card.render();
    findElement(scored, "nps-reason")->onEdit(std::string(600, 'r') + "  \n");
    pressOnCard("nps-submit");
    EXPECT_EQ(card.phase(), NPSFeedbackCard::Phase::submitting);
    waitForWork();
    EXPECT_EQ(card.phase(), NPSFeedbackCard::Phase::thanks);
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(telemetry.events().back(), events::npsSubmitted(0, std::string(500, 'r')));
    EXPECT_TRUE(NPSFeedbackCard::wasSubmitted(context));

    NPSFeedbackCard blank(context, [] {});
    blank.thanksDelay = std::chrono::milliseconds(0);
    findElement(*blank.render(), "nps-score-0")->onPress();
    findElement(*blank.render(), "nps-submit")->onPress();
    EXPECT_EQ(telemetry.events().back().data.at("reason"), JSONValue(nullptr));
    waitForWork();

    bool dismissed = false;
    NPSFeedbackCard later(
        context, [] {}, [&] { dismissed = true; });
    findElement(*later.render(), "nps-dismiss")->onPress();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(telemetry.events().back().name, "nps_dismissed");
    EXPECT_FALSE(later.render());
}

TEST_F(Screens, ProductWithoutHeadlineAndTheDiagnoseFlow) {
    services.store->set("tallowby.brannock.java.consented", true);
    launch(ProductConfig::java());
    EXPECT_EQ(texts()[0], "Brannock for Java");
    const Element welcome = screen();
    EXPECT_EQ(findElement(welcome, "welcome-diagnose-button")->text, "Diagnose Java");
    press("welcome-diagnose-button");
    EXPECT_EQ(navigation.path(), std::vector<Screen>{Screen::diagnose()});
    // The Java screen probes first.
    EXPECT_EQ(texts()[0], "Diagnosing Java…");
    EXPECT_TRUE(root->canGoBack());
    root->goBack();
    EXPECT_NE(findElement(screen(), "welcome-diagnose-button"), nullptr);
    // Every frame links the product's article.
    const Element home = screen();
    EXPECT_EQ(findElement(home, "article-link")->url, "https://tallowby.com/java/unable-to-locate");
}

TEST(Navigation, NextStepAnswersBecomeScreens) {
    AppNavigation navigation;
    navigation.setSelectedGoal("learn");
    navigation.pushForNextStep("course", OfferRoute::audit());
    const Screen& course = navigation.path().back();
    ASSERT_EQ(course.kind, Screen::Kind::audit);
    EXPECT_STREQ(toString(course.audit->entry), "next_step_course");
    EXPECT_EQ(course.audit->completionSurface, CompletionSurface::excluded());
    EXPECT_EQ(course.audit->kelvano->nextStep, "course");
    EXPECT_EQ(course.audit->kelvano->goal, "learn");
    EXPECT_FALSE(course.audit->kelvano->thenRoute.has_value());

    navigation.pushForNextStep("not_sure", OfferRoute::audit(OfferRoute::guidedHelpWTP()));
    EXPECT_STREQ(toString(navigation.path().back().audit->entry), "next_step_not_sure");
    navigation.pushForNextStep("build_software", OfferRoute::content("starter"));
    EXPECT_EQ(navigation.path().back(), Screen::contentOffer("starter"));
    navigation.pushForNextStep("x", OfferRoute::aiCodingInterest());
    EXPECT_EQ(navigation.path().back(), Screen::aiCodingOffer());

    // Two audits that differ only in the goal are different entries.
    AuditContext a{AuditEntry::nextStepCourse, CompletionSurface::excluded(),
                   KelvanoAuditContext{"course", "learn", std::nullopt}};
    AuditContext b = a;
    b.kelvano->goal = "build";
    EXPECT_NE(Screen::auditScreen(a), Screen::auditScreen(b));

    navigation.returnHome();
    EXPECT_TRUE(navigation.path().empty());
    EXPECT_EQ(navigation.selectedGoal(), "learn");
}

// An API key typed into the MCP step is masked in the window and never leaves in the view tree's
// JSON (what --drive prints).
TEST_F(Screens, SecretFieldsNeverShowTheirValue) {
    launch();
    const SystemProfile profile;
    // Claude Code is there, so the servers have an agent to go to.
    ClaudeProbeBundle probes;
    probes.installedClaudeLocations = {mac.path("/opt/homebrew/bin/claude")};
    const std::vector<ClaudeRemediation> offered;
    const PanelHost host{.context = root->context(),
                         .profile = profile,
                         .probes = probes,
                         .offered = offered,
                         .alive = {},
                         .install = {}};
    auto panel = makeDomainPanel("mcp");
    auto area = ui::column(panel->render(host));
    const Element* field = findElement(area, "mcp-key-firecrawl");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->secret);
    field->onEdit("fc-Secret123");
    area = ui::column(panel->render(host));
    const auto json = toJSON(area).dump();
    EXPECT_EQ(json.find("fc-Secret123"), std::string::npos);
    EXPECT_NE(json.find(R"("secret":true,"value":"••••")"), std::string::npos) << json;
}

// Closing the window while the setup probes run: background work is stopped, the probes'
// programs end with their process groups, and nothing waits out the probes' 20-second limit.
TEST(ViewTree, ThePlaceGoesAboveTheScreenAndUnderItsSheet) {
    const Element place = ui::column({}, "where-am-i");
    const auto placeIsFirstOf = [](const Element& screen) {
        return screen.kind == Element::Kind::column && !screen.children.empty() &&
               screen.children.front().id == "where-am-i";
    };
    for (const Element& screen : {ui::column({ui::text("Step")}), ui::text("Step")}) {
        EXPECT_TRUE(placeIsFirstOf(ui::withPlace(screen, place)));
        const Element covered =
            ui::withPlace(ui::withSheet(screen, ui::text("Installing"), "sheet"), place);
        ASSERT_TRUE(hasSheet(covered));
        EXPECT_TRUE(placeIsFirstOf(covered.children.front()));
    }
}

TEST(BackgroundWorkClosing, StopsTheProbesAndTheirProgramsAtOnce) {
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    mac.setDelay(30);  // every stand-in hangs far longer than anyone should wait
    ASSERT_TRUE(mac.ok());
    const AppServices services = AppServices::live(mac.root());
    ManualMainQueue main;
    std::optional<BackgroundWork> work(std::in_place, main);
    auto owner = std::make_shared<int>(0);
    MacObserver observer(services, *work);
    observer.refresh({owner, {}}, LookScope::profileAndClaude, [](const MacLook&) {});
    std::vector<int> groups;
    for (int i = 0; i < 500 && groups.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        groups = testing::groupsOfProcessesRunning(mac.path("/usr/bin/"));
    }
    ASSERT_FALSE(groups.empty());
    const auto closing = std::chrono::steady_clock::now();
    work.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    // Every group was signalled; a killed process takes a moment to be gone from /proc.
    for (int i = 0; i < 500 && !groups.empty(); ++i) {
        groups = testing::groupsOfProcessesRunning(mac.path("/usr/bin/"));
        if (!groups.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(groups.empty());
}

}  // namespace
}  // namespace kelvano
