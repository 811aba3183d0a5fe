/*
 * Tests the install sheet as it runs a batch of remediations on a simulated Mac with Homebrew.
 * Each test scripts the answers of commands, shows the sheet and lets its work settle. It then
 * reads the rendered element tree, the telemetry events and the outcomes handed back through the
 * callback. The fixture keeps those outcomes and the telemetry across shows, so one test can show
 * the sheet twice and compare both runs. show must come before press or textOf, because both
 * render the current screen.
 */
#include "screens/step_sheet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "screens/recording.h"
#include "screens/setup_workflow.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;
using Kind = ClaudeRemediation::Kind;
using Outcome = BatchOutcome::Kind;

// The install sheet running real remediations on a simulated Mac with Homebrew.
class Progress : public ::testing::Test, protected RecordedParts {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    AppServices services = AppServices::live(mac.root());
    // Each kind the sheet hands back, in order, for every show in the test, so a sheet that
    // answered twice would show here as a second entry.
    std::vector<Outcome> outcomes;
    std::unique_ptr<StepSheet> screen;
    std::function<void()> handedBack;  // what the test looks at as the sheet hands back

    // Homebrew is in place before any test shows the sheet.
    void SetUp() override { mac.installHomebrew(); }

    void show(std::vector<ClaudeRemediation> remediations, bool continuesPastFailure = false) {
        // An ASSERT in a void helper returns only from the helper, not from the test, and leaves
        // screen as it was.
        ASSERT_TRUE(mac.ok());
        const AppContext context = RecordedParts::context(services, ProductConfig::claude());
        // Assigning screen destroys any earlier sheet, so a second show in one test starts on a
        // fresh sheet while outcomes and telemetry carry over.
        screen = std::make_unique<StepSheet>(
            context,
            claudeInstallOptions(
                context, {"install", "Install", std::move(remediations), continuesPastFailure}),
            [this](BatchOutcome outcome) {
                outcomes.push_back(outcome.kind);
                // The hook runs after the outcome is recorded, so it sees outcomes already holding
                // this answer.
                if (handedBack)
                    handedBack();
            });
        // appear starts the batch; an empty batch has its outcome as soon as this returns, with no
        // finish needed.
        screen->appear();
    }
    void finish() { settle(); }
    void press(const std::string& id) {
        // Each lookup renders a fresh tree, so ids resolve against the sheet's current state; the
        // element points into tree, so onPress is called while tree is still alive.
        const Element tree = screen->render();
        const Element* element = findElement(tree, id);
        ASSERT_NE(element, nullptr) << "no " << id;
        element->onPress();
    }
    std::string textOf(const std::string& id) {
        const Element tree = screen->render();
        const Element* element = findElement(tree, id);
        // A missing element yields "(no id)" instead of failing, so a failed EXPECT_EQ prints
        // which id was absent.
        return element ? element->text : "(no " + id + ")";
    }
    std::vector<std::string> ran(const std::string& eventName) {
        std::vector<std::string> ids;
        for (const auto& event : telemetry.events()) {
            if (event.name == eventName)
                ids.push_back(*event.data.at("remediation_id").get<std::string>());
        }
        return ids;
    }
    static ClaudeRemediation cask(Kind kind) { return ClaudeRemediation::simple(kind); }
};

// The outcome exists at once, but it reaches the callback only when continue is pressed.
TEST_F(Progress, AnEmptyBatchIsFinishedAtOnce) {
    show({});
    ASSERT_NE(screen->outcome(), nullptr);
    EXPECT_EQ(screen->outcome()->kind, Outcome::succeeded);
    press("setup-action-continue");
    EXPECT_EQ(outcomes, std::vector{Outcome::succeeded});
}

TEST_F(Progress, AFailureStopsTheBatchUnlessItMayContinueAndItsFooterSaysItFailed) {
    // Zed exits 1 and VS Code exits 3; with the default stop on failure, only Warp and Zed run.
    mac.setAnswer("brew install --cask zed", 1, "", "Error: zed failed\n");
    mac.setAnswer("brew install --cask visual-studio-code", 3, "", "Error: vscode failed\n");
    const std::vector batch{cask(Kind::installWarp), cask(Kind::installZed),
                            cask(Kind::installVSCode)};

    show(batch);
    EXPECT_TRUE(screen->running());
    EXPECT_EQ(textOf("setup-action-status"),
              "Working… this can take a minute — please keep this window open.");
    finish();
    // A failing step still counts as completed; VS Code never starts.
    EXPECT_EQ(ran("remediation_completed"), (std::vector<std::string>{"brew:warp", "brew:zed"}));
    ASSERT_NE(screen->outcome(), nullptr);
    // failed(1) carries Zed's exit code, the step that stopped the batch.
    EXPECT_EQ(screen->outcome()->step, StepOutcome::failed(1));
    EXPECT_EQ(textOf("setup-action-failure"), "“Install Zed” failed (exit code 1).");
    // A batch stopped by a failure offers no continue, only close, which hands back failed.
    EXPECT_EQ(findElement(screen->render(), "setup-action-continue"), nullptr);
    press("setup-action-close");
    EXPECT_EQ(outcomes, std::vector{Outcome::failed});

    telemetry.takeEvents();
    show(batch, true);
    finish();
    // The applied list holds both runs: the first stopped after Zed, and the second went on to VS
    // Code despite Zed failing.
    EXPECT_EQ(ran("remediation_applied"),
              (std::vector<std::string>{"brew:warp", "brew:zed", "brew:warp", "brew:zed",
                                        "brew:visual-studio-code"}));
    // The first failure's, not the last one's.
    EXPECT_EQ(screen->outcome()->step, StepOutcome::failed(1));
    EXPECT_EQ(screen->outcome()->stepID, "brew:zed");
    EXPECT_EQ(textOf("setup-action-failure"), "“Install Zed” failed (exit code 1).");
    // When the batch may continue past a failure, continue is offered even though a step failed.
    press("setup-action-continue");
}

// The one answer a sheet gives, however often its button is pressed, and a handler that a window
// still holds after the sheet has gone does nothing.
TEST_F(Progress, APressAfterTheSheetHasAnsweredOrGoneDoesNothing) {
    mac.setAnswer("brew install --cask zed", 1, "", "Error: zed failed\n");
    show({cask(Kind::installZed)});
    finish();
    // The tree rendered now keeps its close handler alive past further presses and past the sheet
    // itself.
    const Element stale = screen->render();
    const Element* close = findElement(stale, "setup-action-close");
    ASSERT_NE(close, nullptr);
    close->onPress();
    // The second press on the same handler adds no second outcome.
    close->onPress();
    EXPECT_EQ(outcomes, std::vector{Outcome::failed});
    screen.reset();
    // The handler held from the old tree outlives the sheet but records nothing.
    close->onPress();
    EXPECT_EQ(outcomes, std::vector{Outcome::failed});
}

TEST_F(Progress, ADismissedPasswordDialogIsACancelWithoutACode) {
    // Exit code 1 with this error text counts as the user cancelling, not as a failure with code
    // 1.
    mac.setAnswer("brew install --cask zed", 1, "",
                  "0:46: execution error: User canceled. (-128)\n");
    show({cask(Kind::installZed), cask(Kind::installWarp)});
    finish();
    ASSERT_NE(screen->outcome(), nullptr);
    EXPECT_EQ(screen->outcome()->step, StepOutcome::cancelledByUser());
    // Zed was applied but never completed, and Warp never started after the cancel.
    EXPECT_TRUE(ran("remediation_completed").empty());
    EXPECT_EQ(ran("remediation_applied"), std::vector<std::string>{"brew:zed"});
    // Nothing to answer: the user has said no already.
    EXPECT_EQ(outcomes, std::vector{Outcome::cancelled});
}

// The stand-in ignores SIGTERM, as a stuck installer may: the sheet hands back only once it has
// been killed, never while it is still there.
TEST_F(Progress, CancelSaysCancelingUntilTheProgramHasStoppedThenHandsBack) {
    // Warp's brew takes 30 seconds, so it is still running when cancel is pressed.
    mac.setAnswer("brew install --cask warp", 0, "==> Downloading warp\n", "", 30.0);
    testing::writeFile(mac.path("/.simulated-mac/answers/brew install --cask warp/ignore-term"),
                       "");
    show({cask(Kind::installWarp), cask(Kind::installZed)});
    std::vector<int> groups;
    while (groups.empty()) {  // the first step's brew is running
        main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // This Mac's brew, not another test's.
        groups = testing::groupsOfProcessesRunning(mac.path("/opt/homebrew/bin/brew") +
                                                   " install --cask warp");
    }
    // The -1 stays only if the sheet never hands back, so the later check on it fails in that
    // case.
    std::vector<int> aliveWhenHandedBack = {-1};
    // At the moment of handing back, the hook records which members of brew's process group are
    // still alive; an empty list means all are gone.
    handedBack = [&] { aliveWhenHandedBack = testing::livingMembersOfGroup(groups.front()); };
    press("setup-action-cancel");
    EXPECT_TRUE(screen->cancelling());
    const Element tree = screen->render();
    EXPECT_EQ(findElement(tree, "setup-action-cancel")->text, "Canceling…");
    // While cancelling, the button is disabled and labelled Canceling…, so the cancel cannot be
    // pressed again.
    EXPECT_FALSE(findElement(tree, "setup-action-cancel")->enabled);
    // The press returns before brew has stopped, so nothing has been handed back yet.
    EXPECT_TRUE(outcomes.empty());
    finish();  // returns once the stopped brew is gone
    EXPECT_EQ(outcomes, std::vector{Outcome::cancelled});
    EXPECT_EQ(aliveWhenHandedBack, std::vector<int>{});
    EXPECT_EQ(screen->outcome()->step, StepOutcome::stopped());
    EXPECT_EQ(ran("remediation_applied"), std::vector<std::string>{"brew:warp"});
    // The stopped step still reports completed, with exit_code -1 in its last event.
    EXPECT_EQ(ran("remediation_completed"), std::vector<std::string>{"brew:warp"});
    EXPECT_EQ(telemetry.events().back().data.at("exit_code"), JSONValue(-1));
    // The cancel also stops the batch, so Zed never runs and its app is absent.
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Zed.app")));
}

TEST_F(Progress, GitHubSignInHandsTheCodeAndTheAddressToTheDesktop) {
    mac.installBrewProgram("gh");
    show({cask(Kind::githubAuth)});
    finish();
    // takeActions empties the recorded actions, so the second run's check sees only that run's
    // actions.
    EXPECT_EQ(platform.takeActions(),
              nlohmann::ordered_json::parse(R"([{"action": "copyToClipboard", "text": "1A2B-3C4D"},
                                               {"action": "openURL", "url": "https://github.com/login/device"}])"));
    const auto& lines = screen->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Opened your browser. Your one-time code is 1A2B-3C4D (copied to the "
                        "clipboard) — paste it "
                        "and authorize."),
              lines.end());

    std::filesystem::remove_all(mac.path("~/.config/gh"));
    // In the second run gh prints only the address and exits 1; with no code to copy, only openURL
    // is sent and the line points to the browser.
    mac.setAnswer("gh auth login --web --git-protocol https --hostname github.com --skip-ssh-key",
                  1, "Open https://github.com/login/device\n");
    show({cask(Kind::githubAuth)});
    finish();
    EXPECT_EQ(platform.takeActions(),
              nlohmann::ordered_json::parse(
                  R"([{"action": "openURL", "url": "https://github.com/login/device"}])"));
    EXPECT_NE(std::find(screen->lines().begin(), screen->lines().end(),
                        "Opened your browser — follow the GitHub sign-in there."),
              screen->lines().end());
}

TEST_F(Progress, SuccessEventsAndTheFilteredTranscript) {
    // The brew output carries a Next steps advice block of three lines after the download line.
    mac.setAnswer("brew install --cask claude-code@latest", 0,
                  "==> Downloading claude-code\n==> Next steps:\n- Add it to PATH\n  docs: "
                  "https://docs.brew.sh\n"
                  "🍺  claude-code was successfully installed!\n");
    // The path repair runs before the CLI install, so their success events come in that order.
    show({ClaudeRemediation::repairPath(mac.path("~/.local/bin")), cask(Kind::installClaudeCLI)});
    finish();
    std::vector<events::Event> successes;
    for (const auto& event : telemetry.events()) {
        if (event.name == "claude_path_repaired" || event.name == "claude_cli_installed")
            successes.push_back(event);
    }
    EXPECT_EQ(
        successes,
        (std::vector{events::Event{"claude_path_repaired", {{"directory", "/Users/~/.local/bin"}}},
                     events::Event{"claude_cli_installed", {{"method", "brew"}}}}));
    // The advice block is hidden from the view, never from the transcript.
    const Element tree = screen->render();
    const auto& shown = findElement(tree, "setup-action-transcript")->lines;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "- Add it to PATH"), 0);
    EXPECT_EQ(std::count(screen->lines().begin(), screen->lines().end(), "- Add it to PATH"), 1);
    // The transcript keeps every line; the view leaves out exactly three, here the Next steps
    // block.
    EXPECT_EQ(shown.size() + 3, screen->lines().size());
}

}  // namespace
}  // namespace kelvano
