/*
 * Holds the table of setup domains in workflow order. Each domain has a diagnose function that
 * classifies it from the system profile and probe bundle, and either a fixed list of install kinds
 * or an `offer` function. Lookups by id feed `diagnoseDomain` and `remediationsForDomain`.
 * `buildStage` combines these into a `BasicSetupStage` with one `SetupAction` per remediation, and
 * `buildWorkflow` and `claudeCoreSteps` wrap the stages with their placement. `SetupWorkflow` then
 * moves through those steps by id and placement, using linear searches that return the first
 * match.
 */
#include "setup/setup_stages.h"

#include <algorithm>
#include <string_view>

namespace kelvano {
namespace {

using Classification = SetupDiagnosisClassification;
using Kind = ClaudeRemediation::Kind;

SetupDiagnosis ready(std::string headline, std::string detail) {
    return {std::move(headline), std::move(detail), Classification::ready};
}
SetupDiagnosis fixable(std::string headline, std::string detail) {
    return {std::move(headline), std::move(detail), Classification::fixable};
}

// The separator goes only between items: {"a", "b"} with ", " gives "a, b", and an empty list
// gives "". A leading empty item leaves the text empty, so the next item gets no separator before
// it.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

bool runsCleanly(const ClaudeProbeBundle& probes) {
    // A zero exit alone is not enough; the version text must also have been captured, since the
    // ready detail prints it.
    return probes.versionExitCode == 0 && probes.versionOutput.has_value();
}

// Where the single install lives when the shell cannot see it.
std::string unseenInstall(const ClaudeProbeBundle& probes) {
    // The installed locations come first. The fallback assumes at least one distinct location,
    // which `diagnoseClaudeCLI` guarantees by returning earlier when there are none.
    if (!probes.installedClaudeLocations.empty())
        return probes.installedClaudeLocations.front();
    return probes.distinctClaudeLocations().front();
}

// The cases are checked in order. Two or more distinct installs are blocked, none is fixable by
// installing, and one seen on the PATH is ready only if it runs cleanly, otherwise fixable by
// reinstalling. One install the shell cannot see is fixable by a PATH repair.
SetupDiagnosis diagnoseClaudeCLI(const SystemProfile&, const ClaudeProbeBundle& probes) {
    const auto locations = probes.distinctClaudeLocations();
    // Checked first, so duplicates block the domain even when one of them runs cleanly. A blocked
    // domain then offers no remediation.
    if (locations.size() >= 2)
        return {"More than one `claude` command found",
                "We found multiple `claude` installs (" + joined(locations, ", ") +
                    "). To avoid breaking a setup you rely on, we won't remove anything "
                    "automatically. Recommended: keep the Homebrew-managed one and remove the "
                    "others, then make sure Homebrew's bin directory comes first on your PATH.",
                Classification::blocked};
    if (locations.empty())
        return fixable("Claude Code CLI isn't installed",
                       "We'll install it via Homebrew (`claude-code@latest`) and verify `claude "
                       "--version` runs.");
    if (!probes.pathVisibleClaudes.empty()) {
        if (runsCleanly(probes))
            return ready("Claude Code CLI is ready", "`claude` runs: " + *probes.versionOutput);
        return fixable("Claude Code CLI needs attention",
                       "`claude` is on your PATH but didn't run cleanly. We'll (re)install it via "
                       "Homebrew.");
    }
    return fixable("Claude Code is installed but not on your PATH",
                   "`claude` exists at " + unseenInstall(probes) +
                       " but your shell can't find it. We'll add it to your PATH (after backing up "
                       "`~/.zprofile`).");
}

bool hasCodex(const SystemProfile& profile, const ClaudeProbeBundle& probes) {
    // Any one of the three sources is enough: the profile's CLI or desktop flags, or the probe's
    // CLI check.
    return profile.aiTooling.codexCLI || profile.aiTooling.codexDesktop || probes.codexCLIPresent;
}

bool hasWarp(const SystemProfile& profile) {
    return profile.terminals.warp || profile.aiTooling.warpApp;
}

bool hasEditor(const SystemProfile& profile) {
    return profile.aiTooling.zed || profile.aiTooling.vsCode;
}

SetupDiagnosis diagnoseHomebrew(const SystemProfile& profile, const ClaudeProbeBundle&) {
    // An absent prefix is the only test, so any prefix found counts as installed.
    if (!profile.homebrewPrefix)
        return fixable("Homebrew isn't installed",
                       "We'll install Homebrew first — it's how we install the Claude Code CLI "
                       "and Desktop as one coherent, updatable, removable setup.");
    return ready("Homebrew is installed",
                 "Homebrew is present — we'll use it to install Claude Code coherently and "
                 "keep it updatable.");
}

SetupDiagnosis diagnoseWarp(const SystemProfile& profile, const ClaudeProbeBundle&) {
    if (hasWarp(profile))
        return ready("Warp is installed", "You already have Warp.");
    return fixable("Try Warp — the AI-assisted terminal",
                   "Warp is the modern macOS terminal we recommend for working with Claude "
                   "Code.");
}

SetupDiagnosis diagnoseClaudeDesktop(const SystemProfile& profile, const ClaudeProbeBundle&) {
    if (profile.aiTooling.claudeCodeDesktop)
        return ready("Claude Desktop is installed",
                     "The Claude desktop app is present (its Code tab is Claude Code with a "
                     "GUI).");
    return fixable("Claude Desktop isn't installed",
                   "We'll install the Claude desktop app via Homebrew (`claude` cask).");
}

SetupDiagnosis diagnoseCodex(const SystemProfile& profile, const ClaudeProbeBundle& probes) {
    if (hasCodex(profile, probes))
        return ready("Codex is installed", "You already have Codex.");
    return fixable("Also install Codex?",
                   "Codex from OpenAI is another useful coding tool, in your terminal and as a "
                   "desktop app. It's helpful to have both.");
}

SetupDiagnosis diagnoseEditor(const SystemProfile& profile, const ClaudeProbeBundle&) {
    if (hasEditor(profile))
        return ready("You have an editor", "A recommended editor is already installed.");
    return fixable("Install Zed, a better editor",
                   "Based on what you have, we recommend Zed, a native and fast editor. VS "
                   "Code is a slower alternative if you prefer it.");
}

SetupDiagnosis diagnoseShellConfig(const SystemProfile&, const ClaudeProbeBundle& probes) {
    if (probes.shellConfigured)
        return ready("Your shell is configured",
                     "Your shell files already have the PATH, mise, and ~/.env setup we add.");
    return fixable("Shell configuration",
                   "We'll configure your shell files so a new terminal finds your tools, and "
                   "create ~/.env for your API keys.");
}

// Always fixable, like skills and MCP below, so these stages never read as ready and
// `nextNeedingAttention` always stops at them.
SetupDiagnosis diagnoseLanguages(const SystemProfile&, const ClaudeProbeBundle&) {
    return fixable("Install programming languages",
                   "Pick the languages you want. This app installs the right version manager "
                   "for each (uv for Python, mise for Node and Ruby, Temurin for Java, rustup "
                   "for Rust).");
}

SetupDiagnosis diagnoseAgentDocs(const SystemProfile&, const ClaudeProbeBundle& probes) {
    if (probes.agentDocNeeded)
        return fixable("Tell your AI agent how your Mac is set up",
                       "We'll add a short note to your agent's instructions (CLAUDE.md / "
                       "AGENTS.md) describing how your tools are set up.");
    return ready("Your AI agent is set up",
                 "Your agent's instructions already describe how your tools are configured.");
}

SetupDiagnosis diagnoseProject(const SystemProfile&, const ClaudeProbeBundle& probes) {
    if (probes.projectExists)
        return ready("Your project is set up",
                     "You already have an example project in ~/Documents.");
    return fixable("Set up a project",
                   "Give Claude a folder to work in, with CLAUDE.md and AGENTS.md files for "
                   "guidance. Start with our sample project or choose your own.");
}

SetupDiagnosis diagnoseSkills(const SystemProfile&, const ClaudeProbeBundle&) {
    return fixable("Add SKILLS",
                   "Skills add new capabilities to AI agents. Some skills are just "
                   "instructions; some run code. Type '/' (slash) in AI chat to see available "
                   "skills.");
}

SetupDiagnosis diagnoseMCP(const SystemProfile&, const ClaudeProbeBundle&) {
    return fixable("Add MCP servers",
                   "MCP servers connect AI agents to services they can't reach on their own, "
                   "such as web searches and macOS apps (some services need a sign-in). We set "
                   "up the configuration so you don't get annoying errors.");
}

SetupDiagnosis diagnoseGit(const SystemProfile&, const ClaudeProbeBundle& probes) {
    // All three must hold. Any one missing, such as being signed in with no name and email, gives
    // the fixable diagnosis.
    if (probes.ghPresent && probes.gitIdentitySet && probes.ghAuthed)
        return ready("Git and GitHub are set up",
                     "Your name and email are configured and you're signed in to GitHub.");
    return fixable("Set up Git with GitHub",
                   "Git is already on your Mac. We'll set your name and email for commits, "
                   "then sign you in to GitHub so you can save and back up your work — no "
                   "password re-typing.");
}

// The directory of the `claude` the shell cannot see, for the PATH repair.
std::string unseenDirectory(const ClaudeProbeBundle& probes) {
    // Precondition: `installedClaudeLocations` is not empty, as `offerClaudeCLI` checks before
    // calling.
    const std::string& location = probes.installedClaudeLocations.front();
    const auto slash = location.find_last_of('/');
    // Drops the last path component: "/opt/x/bin/claude" gives "/opt/x/bin", "/claude" gives "/",
    // and a bare "claude" with no slash is returned unchanged.
    return slash == std::string::npos ? location : (slash == 0 ? "/" : location.substr(0, slash));
}

std::vector<ClaudeRemediation> offerClaudeCLI(const SystemProfile&,
                                              const ClaudeProbeBundle& probes) {
    // Called only for a fixable domain, so never for duplicates. A repair is offered only when no
    // `claude` is on the PATH and an installed location is known; every other fixable case
    // installs the CLI.
    if (probes.pathVisibleClaudes.empty() && !probes.installedClaudeLocations.empty())
        return {ClaudeRemediation::repairPath(unseenDirectory(probes))};
    return {ClaudeRemediation::simple(Kind::installClaudeCLI)};
}

std::vector<ClaudeRemediation> offerProject(const SystemProfile& profile,
                                            const ClaudeProbeBundle&) {
    // The simple template is always offered; the coding template is added only when the profile
    // shows developer tooling.
    std::vector<ClaudeRemediation> projects = {
        ClaudeRemediation::createProject(ProjectTemplate::simple)};
    if (hasDeveloperTooling(profile))
        projects.push_back(ClaudeRemediation::createProject(ProjectTemplate::coding));
    return projects;
}

using P = DomainPlacement;

// The thirteen domains in workflow order. A domain's installs are offered while its diagnosis is
// `fixable`: the fixed `installs`, or what `offer` works out. Languages, skills, MCP and Git
// offer nothing here: their screens build the installs from the user's picks.
const SetupDomain kDomains[] = {
    {.id = "homebrew",
     .name = "Homebrew",
     .placement = P::primary,
     .needsHomebrew = false,
     .diagnose = diagnoseHomebrew,
     .installs = {Kind::installHomebrew}},
    {.id = "claude-cli",
     .name = "Claude Code",
     .placement = P::primary,
     .inSummary = true,
     .diagnose = diagnoseClaudeCLI,
     .offer = offerClaudeCLI},
    {.id = "warp",
     .name = "Warp",
     .placement = P::primary,
     .inSummary = false,
     .diagnose = diagnoseWarp,
     .installs = {Kind::installWarp}},
    {.id = "claude-desktop",
     .name = "Claude Desktop",
     .placement = P::primary,
     .inSummary = true,
     .diagnose = diagnoseClaudeDesktop,
     .installs = {Kind::installClaudeDesktop}},
    {.id = "codex",
     .stepName = "Codex",
     .placement = P::primary,
     .inSummary = false,
     .appleSiliconOnly = true,
     .diagnose = diagnoseCodex,
     .installs = {Kind::installCodexCLI, Kind::installCodexDesktop}},
    {.id = "project",
     .stepName = "Example project",
     .placement = P::offer,
     .needsHomebrew = false,
     .movesOnAfterFailure = true,
     .diagnose = diagnoseProject,
     .offer = offerProject},
    {.id = "skills",
     .stepName = "Agent skills",
     .placement = P::offer,
     .needsHomebrew = false,
     .movesOnAfterFailure = true,
     .diagnose = diagnoseSkills},
    {.id = "mcp",
     .stepName = "MCP servers",
     .placement = P::offer,
     .needsHomebrew = false,
     .movesOnAfterFailure = true,
     .diagnose = diagnoseMCP},
    {.id = "editor",
     .stepName = "Editor",
     .placement = P::optional,
     .diagnose = diagnoseEditor,
     .installs = {Kind::installZed, Kind::installVSCode}},
    {.id = "shell-config",
     .stepName = "zsh start-up files",
     .placement = P::optional,
     .diagnose = diagnoseShellConfig,
     .installs = {Kind::configureShell}},
    {.id = "languages",
     .stepName = "Languages",
     .placement = P::optional,
     .movesOnAfterFailure = true,
     .diagnose = diagnoseLanguages},
    {.id = "agent-docs",
     .stepName = "Agent notes",
     .placement = P::optional,
     .diagnose = diagnoseAgentDocs,
     .installs = {Kind::documentEnvironment}},
    {.id = "git", .stepName = "Git and GitHub", .placement = P::optional, .diagnose = diagnoseGit},
};

}  // namespace

const char* toString(SetupDiagnosisClassification classification) {
    // The unknown case and any value outside the enum both reach the final return.
    switch (classification) {
        case Classification::ready:
            return "ready";
        case Classification::fixable:
            return "fixable";
        case Classification::blocked:
            return "blocked";
        case Classification::unknown:
            break;
    }
    return "unknown";
}

const char* toString(VerifyPolicy policy) {
    // Every value other than `localVerification` maps to "installCompletion".
    return policy == VerifyPolicy::localVerification ? "localVerification" : "installCompletion";
}

const char* toString(DomainPlacement placement) {
    switch (placement) {
        case DomainPlacement::primary:
            return "primary";
        case DomainPlacement::offer:
            return "offer";
        case DomainPlacement::optional:
            break;
    }
    return "optional";
}

const char* toString(SetupFlow flow) {
    // Every value other than `diagnose` maps to "setupWorkflow".
    return flow == SetupFlow::diagnose ? "diagnose" : "setupWorkflow";
}

std::span<const SetupDomain> setupDomains() {
    // A view over the static table, valid for the life of the program.
    return kDomains;
}

const SetupDomain* setupDomain(std::string_view id) {
    // Linear search that returns the first entry whose id has the same characters; the string_view
    // comparison is by content, not by pointer.
    for (const auto& domain : kDomains) {
        if (domain.id == id)
            return &domain;
    }
    return nullptr;
}

std::optional<SetupDiagnosis> diagnoseDomain(const std::string& id, const SystemProfile& profile,
                                             const ClaudeProbeBundle& probes) {
    const SetupDomain* domain = setupDomain(id);
    // An unknown id gives nothing rather than a diagnosis.
    if (!domain)
        return std::nullopt;
    return domain->diagnose(profile, probes);
}

std::vector<ClaudeRemediation> remediationsForDomain(const std::string& id,
                                                     const SystemProfile& profile,
                                                     const ClaudeProbeBundle& probes) {
    const SetupDomain* domain = setupDomain(id);
    // The diagnosis is recomputed here. Ready, blocked and unknown domains offer nothing, as does
    // an unknown id.
    if (!domain || domain->diagnose(profile, probes).classification != Classification::fixable)
        return {};
    // `offer`, when set, takes precedence over `installs`. A domain with neither, such as skills
    // or Git, gives an empty list, because its screens build the installs.
    if (domain->offer)
        return domain->offer(profile, probes);
    std::vector<ClaudeRemediation> offered;
    for (const auto kind : domain->installs)
        offered.push_back(ClaudeRemediation::simple(kind));
    return offered;
}

VerifyPolicy verifyPolicyFor(const ClaudeRemediation& remediation) {
    // These three are confirmed by checking the machine afterwards; every other kind counts as
    // done when its run completes.
    switch (remediation.kind()) {
        case Kind::installClaudeCLI:
        case Kind::installClaudeDesktop:
        case Kind::repairPath:
            return VerifyPolicy::localVerification;
        default:
            return VerifyPolicy::installCompletion;
    }
}

BasicSetupStage buildStage(const std::string& id, const SystemProfile& profile,
                           const ClaudeProbeBundle& probes) {
    // An unknown id still gives a stage: its headline is the id, its detail is empty, its
    // classification is unknown, and it has no actions.
    SetupDiagnosis diagnosis = diagnoseDomain(id, profile, probes)
                                   .value_or(SetupDiagnosis{id, "", Classification::unknown});
    std::vector<SetupAction> actions;
    // Each remediation becomes one action carrying its id, title, caption and verify policy.
    for (const auto& remediation : remediationsForDomain(id, profile, probes)) {
        actions.push_back({remediation.id(), remediation.title(), remediation.caption(),
                           verifyPolicyFor(remediation)});
    }
    return BasicSetupStage(id, std::move(diagnosis), std::move(actions));
}

std::vector<WorkflowStep> claudeCoreSteps(const SystemProfile& profile,
                                          const ClaudeProbeBundle& probes) {
    // The core is the main path up to Claude Desktop: Homebrew, the CLI, Warp, the desktop app.
    std::vector<WorkflowStep> steps;
    // The Apple-silicon filter is not applied here; the loop only stops after the core's last
    // domain.
    for (const auto& domain : kDomains) {
        steps.push_back({std::make_shared<BasicSetupStage>(buildStage(domain.id, profile, probes)),
                         domain.placement});
        // The check comes after the push, so Claude Desktop itself is included. The comparison is
        // by content through string_view.
        if (domain.id == std::string_view("claude-desktop"))
            break;
    }
    return steps;
}

SetupWorkflow buildWorkflow(const SystemProfile& profile, const ClaudeProbeBundle& probes) {
    SetupWorkflow workflow;
    for (const auto& domain : kDomains) {
        // Offered only on Apple silicon (and when the processor could not be told).
        if (domain.appleSiliconOnly && profile.architecture == Architecture::intel)
            continue;
        workflow.steps.push_back(
            {std::make_shared<BasicSetupStage>(buildStage(domain.id, profile, probes)),
             domain.placement});
    }
    return workflow;
}

// Walks the ids of one placement in workflow order, starting just past `after`, and returns the
// first whose diagnosis is not ready (fixable, blocked or unknown). Example: with primary ids
// homebrew, claude-cli, warp, claude-desktop, after "claude-cli", a ready Warp and a fixable
// Claude Desktop, the result is "claude-desktop".
std::optional<std::string> SetupWorkflow::nextNeedingAttention(
    DomainPlacement placement, const std::optional<std::string>& after) const {
    const auto ids = domainIDs(placement);
    auto from = ids.begin();
    if (after) {
        from = std::find(ids.begin(), ids.end(), *after);
        if (from == ids.end())
            return std::nullopt;
        ++from;
    }
    for (auto it = from; it != ids.end(); ++it) {
        // `stage` cannot return null here, since every id came from `steps` itself.
        if (stage(*it)->diagnosis().classification != Classification::ready)
            return *it;
    }
    return std::nullopt;
}

// Ids come in step order, so they also follow table order, minus any filtered domain.
std::vector<std::string> SetupWorkflow::domainIDs(DomainPlacement placement) const {
    std::vector<std::string> ids;
    for (const auto& step : steps) {
        if (step.placement == placement)
            ids.push_back(step.stage->id());
    }
    return ids;
}

// Nothing for an id not in this workflow, such as Codex on an Intel Mac.
std::optional<DomainPlacement> SetupWorkflow::placementOf(const std::string& id) const {
    for (const auto& step : steps) {
        if (step.stage->id() == id)
            return step.placement;
    }
    return std::nullopt;
}

std::optional<std::string> SetupWorkflow::firstDomainID() const {
    if (steps.empty())
        return std::nullopt;
    return steps.front().stage->id();
}

// Crosses placements, since it follows `steps` in order. The last step and an unknown id both give
// nothing.
std::optional<std::string> SetupWorkflow::domainIDAfter(const std::string& id) const {
    // Written as `i + 1 < size` so that an empty `steps` does not underflow the unsigned bound.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        if (steps[i].stage->id() == id)
            return steps[i + 1].stage->id();
    }
    return std::nullopt;
}

// The pointer is owned by a shared_ptr inside `steps` and stays valid only while that step is
// kept; unknown ids give null.
const SetupStage* SetupWorkflow::stage(const std::string& id) const {
    for (const auto& step : steps) {
        if (step.stage->id() == id)
            return step.stage.get();
    }
    return nullptr;
}

}  // namespace kelvano
