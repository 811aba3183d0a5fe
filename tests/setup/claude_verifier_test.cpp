/*
 * Checks that the verifier runs the version check through a fresh login shell on a simulated Mac,
 * so a command installed after the verifier was built is still found. It also checks that a
 * verification report turns a single result into a named event with data. The spine copy's screen
 * texts and status lines are pinned here as well.
 */
#include "setup/claude_verifier.h"
#include "screens/verification_report.h"

#include <gtest/gtest.h>

#include "host/app_services.h"
#include "setup/claude_spine_copy.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;
using Result = ClaudeVerifier::Result;

TEST(ClaudeVerifier, RunsClaudeInAFreshLoginShell) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    const auto services = AppServices::live(mac.root());
    // The verifier is built once, before anything is installed, and every later verify reuses it,
    // so each call must start a new shell rather than keep what an earlier one found.
    const ClaudeVerifier verifier{ShellRunner{services.processRunner}, services.fs, mac.root()};

    auto result = verifier.verify();
    EXPECT_NE(result.versionExitCode, 0);  // the shell's own "not found"
    EXPECT_FALSE(result.passes());
    EXPECT_FALSE(result.desktopPresent);

    // Found through the ~/.zprofile written moments ago, and the missing desktop app doesn't
    // matter.
    mac.installHomebrew().installBrewProgram("claude");
    ASSERT_TRUE(mac.ok());
    result = verifier.verify();
    // The three fields are the version output, the exit code and whether the desktop app is
    // present. The output is kept raw, trailing line feed included.
    EXPECT_EQ(result, (Result{"2.0.14 (Claude Code)\n", 0, false}));
    EXPECT_TRUE(result.passes());

    // Exit code 0 with only whitespace on stdout does not pass, even with the desktop app now
    // present: passes() needs visible version text.
    mac.installApplication("Claude.app").setAnswer("claude --version", 0, " \n\t\n");
    result = verifier.verify();
    EXPECT_TRUE(result.desktopPresent);
    EXPECT_FALSE(result.passes());
}

// A report yields an event on its first take only; every later take on the same report gives
// nothing.
TEST(ClaudeVerifier, ReportsOncePerScreenWithAnExcerpt) {
    VerificationReport blank;
    // Whitespace-only output with exit 0 still counts as failed, and is reported with the exit
    // code and a blocked outcome.
    const auto failed = blank.take(Result{" \n\t", 0, true});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->name, "verify_failed");
    EXPECT_EQ(failed->data.at("exit_code"), JSONValue(0));
    EXPECT_EQ(failed->data.at("engine_outcome"), JSONValue("blocked"));
    EXPECT_FALSE(blank.take(Result{"2.0.14", 0, true}));  // a second check reports nothing

    // The line feeds around the output are trimmed and the excerpt is cut at 200 characters, so
    // 200 and 250 'v's both give exactly 200.
    for (const size_t length : {200u, 250u}) {
        VerificationReport report;
        const auto passed = report.take(Result{"\n" + std::string(length, 'v') + "\n", 0, false});
        ASSERT_TRUE(passed);
        EXPECT_EQ(passed->name, "verify_passed");
        EXPECT_EQ(passed->data.at("cli_version_excerpt"), JSONValue(std::string(200, 'v')));
        EXPECT_EQ(passed->data.at("engine_outcome"), JSONValue("likely_resolved"));
    }
}

// An unknown screen id gives nullopt, and a known screen may still have no footer. A status line
// joins the domain's display name with a word for its classification.
TEST(ClaudeSpineCopy, ScreensAndStatusLines) {
    EXPECT_EQ(ClaudeSpineCopy::screen("skills")->headline, "Add SKILLS");
    EXPECT_EQ(ClaudeSpineCopy::screen("codex")->footer,
              "We're not affiliated with OpenAI. We just like using both.");
    EXPECT_EQ(ClaudeSpineCopy::screen("warp")->footer, std::nullopt);
    EXPECT_EQ(ClaudeSpineCopy::screen("nope"), std::nullopt);
    EXPECT_EQ(ClaudeSpineCopy::statusLine("homebrew", SetupDiagnosisClassification::ready),
              "Homebrew: installed");
    EXPECT_EQ(ClaudeSpineCopy::statusLine("claude-cli", SetupDiagnosisClassification::fixable),
              "Claude Code: not installed");
    EXPECT_EQ(ClaudeSpineCopy::statusLine("claude-desktop", SetupDiagnosisClassification::blocked),
              "Claude Desktop: needs attention");
    EXPECT_EQ(ClaudeSpineCopy::statusLine("warp", SetupDiagnosisClassification::unknown),
              "Warp: unknown");
}

}  // namespace
}  // namespace kelvano
