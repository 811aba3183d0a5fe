/*
 * Tests how setup stages diagnose each domain from a system profile and a probe bundle, which
 * remediations they offer, and how the workflow orders domains into primary, offer and optional
 * placements. Each test starts from Machine, changes only the fields it is about, and then asks
 * for a diagnosis, a list of remediation ids or the whole workflow. User-facing texts are pinned
 * exactly where their contents come from the probes, such as install paths and version output.
 */
#include "setup/setup_stages.h"

#include <gtest/gtest.h>

namespace kelvano {
namespace {

using Classification = SetupDiagnosisClassification;

// A Mac where every domain is ready.
struct Machine {
    SystemProfile profile;
    ClaudeProbeBundle probes;

    // Apple Silicon, Homebrew under /opt/homebrew, one claude that is both visible on PATH and
    // installed, prints a version and exits 0, and every other probe flag set.
    Machine() {
        profile.architecture = Architecture::appleSilicon;
        profile.homebrewPrefix = "/opt/homebrew/bin/brew";
        // The chained assignment sets both the desktop flag and the zed flag.
        profile.aiTooling.claudeCodeDesktop = profile.aiTooling.zed = true;
        profile.aiTooling.codexCLI = true;
        profile.terminals.warp = true;
        probes.pathVisibleClaudes = {"/opt/homebrew/bin/claude"};
        probes.installedClaudeLocations = {"/opt/homebrew/bin/claude"};
        probes.versionOutput = "2.0.14 (Claude Code)";
        probes.versionExitCode = 0;
        probes.shellConfigured = probes.projectExists = true;
        probes.ghPresent = probes.gitIdentitySet = probes.ghAuthed = true;
    }
    // Dereferences the result without a check, so callers must pass a known domain id.
    SetupDiagnosis diagnose(const std::string& id) const {
        return *diagnoseDomain(id, profile, probes);
    }
    // Collects only the ids of the offered remediations, in the order they are offered, so tests
    // can compare whole lists.
    std::vector<std::string> remediationIDs(const std::string& id) const {
        std::vector<std::string> ids;
        for (const auto& remediation : remediationsForDomain(id, profile, probes))
            ids.push_back(remediation.id());
        return ids;
    }
    SetupWorkflow workflow() const { return buildWorkflow(profile, probes); }
};

// The ready profile gives 13 steps: 5 primary, 3 offer and 5 optional. domainIDAfter crosses from
// the last primary domain into the first offer domain and ends after the last optional one.
TEST(SetupStages, WorkflowOrderAndPlacements) {
    Machine mac;
    const auto workflow = mac.workflow();
    EXPECT_EQ(
        workflow.domainIDs(DomainPlacement::primary),
        (std::vector<std::string>{"homebrew", "claude-cli", "warp", "claude-desktop", "codex"}));
    EXPECT_EQ(workflow.domainIDs(DomainPlacement::offer),
              (std::vector<std::string>{"project", "skills", "mcp"}));
    EXPECT_EQ(
        workflow.domainIDs(DomainPlacement::optional),
        (std::vector<std::string>{"editor", "shell-config", "languages", "agent-docs", "git"}));
    EXPECT_EQ(workflow.steps.size(), 13u);
    EXPECT_EQ(claudeCoreSteps(mac.profile, mac.probes).size(), 4u);
    EXPECT_EQ(workflow.firstDomainID(), "homebrew");
    EXPECT_EQ(workflow.domainIDAfter("codex"), "project");
    EXPECT_EQ(workflow.domainIDAfter("git"), std::nullopt);
    EXPECT_EQ(workflow.placementOf("mcp"), DomainPlacement::offer);
    EXPECT_EQ(workflow.placementOf("nope"), std::nullopt);

    // On Intel the codex domain is left out entirely, leaving 12 steps, and placementOf no longer
    // finds it.
    mac.profile.architecture = Architecture::intel;
    const auto intel = mac.workflow();
    EXPECT_EQ(intel.steps.size(), 12u);
    EXPECT_EQ(intel.placementOf("codex"), std::nullopt);
}

TEST(SetupStages, ClaudeCLIDiagnoses) {
    struct Case {
        const char* name;
        std::function<void(Machine&)> arrange;
        Classification classification;
        std::string headline;
        std::vector<std::string> actions;
    };
    // One case per probe state. More than one claude on PATH blocks with no action. A missing
    // install, one that exits non-zero or one with no output offers the Homebrew cask. An install
    // found only off PATH offers a PATH repair.
    const Case cases[] = {
        {"ready", [](Machine&) {}, Classification::ready, "Claude Code CLI is ready", {}},
        {"two installs",
         [](Machine& m) {
             m.probes.pathVisibleClaudes = {"/usr/local/bin/claude", "/opt/homebrew/bin/claude"};
         },
         Classification::blocked,
         "More than one `claude` command found",
         {}},
        {"none",
         [](Machine& m) {
             m.probes.pathVisibleClaudes.clear();
             m.probes.installedClaudeLocations.clear();
         },
         Classification::fixable,
         "Claude Code CLI isn't installed",
         {"brew:claude-code@latest"}},
        {"exits 1",
         [](Machine& m) { m.probes.versionExitCode = 1; },
         Classification::fixable,
         "Claude Code CLI needs attention",
         {"brew:claude-code@latest"}},
        {"exits 0 without output",
         [](Machine& m) { m.probes.versionOutput.reset(); },
         Classification::fixable,
         "Claude Code CLI needs attention",
         {"brew:claude-code@latest"}},
        {"only in ~/.local/bin",
         [](Machine& m) {
             m.probes.pathVisibleClaudes.clear();
             // The remediation id carries the folder rather than the binary: path-repair followed
             // by the directory.
             m.probes.installedClaudeLocations = {"/Users/ada/.local/bin/claude"};
         },
         Classification::fixable,
         "Claude Code is installed but not on your PATH",
         {"path-repair:/Users/ada/.local/bin"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Machine mac;
        testCase.arrange(mac);
        const auto diagnosis = mac.diagnose("claude-cli");
        EXPECT_EQ(diagnosis.classification, testCase.classification);
        EXPECT_EQ(diagnosis.headline, testCase.headline);
        EXPECT_EQ(mac.remediationIDs("claude-cli"), testCase.actions);
    }
}

TEST(SetupStages, ExactTextsWhereThePayloadShows) {
    Machine mac;
    EXPECT_EQ(mac.diagnose("claude-cli").detail, "`claude` runs: 2.0.14 (Claude Code)");

    // The probes give /usr/local/bin/claude first, yet the detail lists /opt/homebrew/bin/claude
    // before it.
    mac.probes.pathVisibleClaudes = {"/usr/local/bin/claude", "/opt/homebrew/bin/claude"};
    EXPECT_EQ(mac.diagnose("claude-cli").detail,
              "We found multiple `claude` installs (/opt/homebrew/bin/claude, "
              "/usr/local/bin/claude). To avoid breaking a setup you rely on, we won't remove "
              "anything automatically. Recommended: keep the Homebrew-managed one and remove the "
              "others, then make sure Homebrew's bin directory comes first on your PATH.");

    mac.probes.pathVisibleClaudes.clear();
    mac.probes.installedClaudeLocations = {"/Users/ada/.local/bin/claude"};
    EXPECT_EQ(mac.diagnose("claude-cli").detail,
              "`claude` exists at /Users/ada/.local/bin/claude but your shell can't find it. "
              "We'll add it to your PATH (after backing up `~/.zprofile`).");
    // The PATH repair is the stage's only action; it uses the localVerification policy and has its
    // own label.
    const auto stage = buildStage("claude-cli", mac.profile, mac.probes);
    ASSERT_EQ(stage.actions().size(), 1u);
    EXPECT_EQ(stage.actions()[0].verifyPolicy, VerifyPolicy::localVerification);
    EXPECT_EQ(stage.actions()[0].displayLabel, "Fix your PATH so `claude` is found");
}

TEST(SetupStages, OtherDomains) {
    Machine mac;
    // On the ready machine every domain is ready, except languages, skills and mcp, which are
    // always fixable. All of them, the fixable three included, carry no actions.
    for (const auto& step : mac.workflow().steps) {
        const auto id = step.stage->id();
        const bool alwaysFixable = id == "languages" || id == "skills" || id == "mcp";
        SCOPED_TRACE(id);
        EXPECT_EQ(step.stage->diagnosis().classification,
                  alwaysFixable ? Classification::fixable : Classification::ready);
        EXPECT_TRUE(step.stage->actions().empty());
    }

    // Codex through its desktop app alone; Warp as an application only.
    mac.profile.aiTooling.codexCLI = false;
    mac.profile.aiTooling.codexDesktop = true;
    mac.profile.terminals.warp = false;
    mac.profile.aiTooling.warpApp = true;
    EXPECT_EQ(mac.diagnose("codex").classification, Classification::ready);
    EXPECT_EQ(mac.diagnose("warp").classification, Classification::ready);
    EXPECT_TRUE(mac.remediationIDs("codex").empty());

    // A blank profile with blank probes has nothing installed, so each domain offers its installs.
    // agentDocNeeded turns on the env-doc remediation.
    Machine bare;
    bare.profile = SystemProfile{};
    bare.probes = ClaudeProbeBundle{};
    bare.probes.agentDocNeeded = true;
    EXPECT_EQ(bare.remediationIDs("homebrew"), std::vector<std::string>{"homebrew"});
    EXPECT_EQ(bare.remediationIDs("warp"), std::vector<std::string>{"brew:warp"});
    EXPECT_EQ(bare.remediationIDs("codex"),
              (std::vector<std::string>{"brew:codex", "brew:codex-app"}));
    EXPECT_EQ(bare.remediationIDs("editor"),
              (std::vector<std::string>{"brew:zed", "brew:visual-studio-code"}));
    EXPECT_EQ(bare.remediationIDs("shell-config"), std::vector<std::string>{"shell-config"});
    EXPECT_EQ(bare.remediationIDs("agent-docs"), std::vector<std::string>{"env-doc"});
    // git offers nothing, even on a blank machine.
    EXPECT_EQ(bare.remediationIDs("git"), std::vector<std::string>{});
    // Without developer tooling only the simple project is offered.
    EXPECT_EQ(bare.remediationIDs("project"), std::vector<std::string>{"example:simple"});
    // Once a command line tools path is set, the coding example is offered after the simple one.
    bare.profile.xcodeCommandLineToolsPath = "/Library/Developer/CommandLineTools";
    EXPECT_EQ(bare.remediationIDs("project"),
              (std::vector<std::string>{"example:simple", "example:coding"}));
    EXPECT_EQ(bare.diagnose("homebrew").detail,
              "We'll install Homebrew first — it's how we install the Claude Code CLI and Desktop "
              "as one coherent, updatable, removable setup.");

    // An unknown id still builds a stage, with empty text, an unknown classification and no
    // actions.
    const auto unknown = buildStage("nonsense", mac.profile, mac.probes);
    EXPECT_EQ(unknown.diagnosis(), (SetupDiagnosis{"nonsense", "", Classification::unknown}));
    EXPECT_TRUE(unknown.actions().empty());
}

// nextNeedingAttention scans one placement in workflow order, from after the given id or from the
// start, and skips ready domains. After warp, claude-desktop is ready, so codex is next. After
// codex nothing is left and the search stays in primary. An id outside the placement gives
// nullopt. In optional, shell-config is ready, so languages follows editor.
TEST(SetupStages, NextNeedingAttention) {
    Machine mac;
    mac.profile.aiTooling.codexCLI = false;  // codex fixable, claude-desktop ready
    const auto workflow = mac.workflow();
    EXPECT_EQ(workflow.nextNeedingAttention(DomainPlacement::primary, "warp"), "codex");
    EXPECT_EQ(workflow.nextNeedingAttention(DomainPlacement::primary), "codex");
    EXPECT_EQ(workflow.nextNeedingAttention(DomainPlacement::primary, "codex"), std::nullopt);
    EXPECT_EQ(workflow.nextNeedingAttention(DomainPlacement::offer, "homebrew"), std::nullopt);
    EXPECT_EQ(workflow.nextNeedingAttention(DomainPlacement::offer), "skills");
    EXPECT_EQ(workflow.nextNeedingAttention(DomainPlacement::optional, "editor"), "languages");
}

}  // namespace
}  // namespace kelvano
