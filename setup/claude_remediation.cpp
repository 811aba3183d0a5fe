#include "setup/claude_remediation.h"

#include <cassert>

namespace kelvano {
namespace {

using Kind = ClaudeRemediation::Kind;

// What the cases without a payload say about themselves.
struct PlainCase {
    Kind kind;
    const char* id;
    const char* title;
    const char* caption;
    const char* method;
    // What Homebrew installs for it, if anything: a cask token, or a formula.
    const char* cask = nullptr;
    const char* formula = nullptr;
};

// Texts carry Homebrew tokens in backticks exactly as the runner installs them.
const PlainCase kPlainCases[] = {
    {Kind::installHomebrew, "homebrew", "Install Homebrew (recommended)",
     "We'll run the official Homebrew install script. macOS will prompt for your password "
     "(three times, as needed).",
     "homebrew"},
    {Kind::installClaudeCLI, "brew:claude-code@latest", "Install Claude Code CLI (recommended)",
     "We'll run `brew install --cask claude-code@latest` so Claude Code stays updatable under "
     "Homebrew, then verify `claude --version` runs.",
     "brew", "claude-code@latest"},
    {Kind::installWarp, "brew:warp", "Install Warp (recommended)",
     "We'll install Warp via Homebrew — the modern, AI-assisted macOS terminal we recommend for "
     "working with Claude Code.",
     "brew", "warp"},
    {Kind::installClaudeDesktop, "brew:claude", "Install Claude Desktop (recommended)",
     "We'll run `brew install --cask claude` to install the Claude desktop app, then confirm "
     "it's present.",
     "brew", "claude"},
    {Kind::installZed, "brew:zed", "Install Zed",
     "We'll run `brew install --cask zed` to install Zed, a native and fast editor.", "brew",
     "zed"},
    {Kind::installVSCode, "brew:visual-studio-code", "Install VS Code",
     "We'll run `brew install --cask visual-studio-code` to install Visual Studio Code.", "brew",
     "visual-studio-code"},
    {Kind::installCodexCLI, "brew:codex", "Install Codex CLI",
     "We'll run `brew install --cask codex` to install the Codex CLI in your terminal.", "brew",
     "codex"},
    {Kind::installCodexDesktop, "brew:codex-app", "Install Codex desktop app",
     "We'll run `brew install --cask codex-app` to install the Codex desktop app.", "brew",
     "codex-app"},
    {Kind::configureShell, "shell-config", "Set up my shell",
     "We'll set up `~/.zprofile` (PATH), `~/.zshrc` (aliases and completions), and `~/.env` "
     "(API keys). Each file is backed up first, and nothing is overwritten.",
     "shell_config"},
    {Kind::installUv, "uv", "Install Python (uv)",
     "We'll install uv (Astral's installer), use it to install Python, and add uv's "
     "`~/.local/bin` to your PATH.",
     "uv"},
    {Kind::installMise, "brew:mise", "Install mise (version manager)",
     "We'll install mise with Homebrew to manage Node and Ruby versions, and activate it in your "
     "shell.",
     "brew", nullptr, "mise"},
    {Kind::installNodeViaMise, "mise:node@lts", "Install Node (via mise)",
     "We'll run `mise use -g node@lts` to install the latest LTS Node.", "mise"},
    {Kind::installRubyViaMise, "mise:ruby@latest", "Install Ruby (via mise)",
     "We'll run `mise use -g ruby@latest` to install the latest Ruby.", "mise"},
    {Kind::installRustViaMise, "mise:rust", "Install Rust (via mise)",
     "We'll run `mise use -g rust` to install Rust. mise uses rustup underneath, so cargo and "
     "rustc resolve through mise.",
     "mise"},
    {Kind::installRustup, "rustup", "Install Rust (rustup)",
     "We'll install rustup (Rust's official installer) and the stable toolchain, and add "
     "`~/.cargo/bin` to your PATH.",
     "rustup"},
    {Kind::installTemurin, "brew:temurin", "Install Java (Temurin)",
     "We'll install the Temurin JDK with Homebrew (`temurin` cask) and set JAVA_HOME.", "brew",
     "temurin"},
    // The screen that offers the note supplies its own wording.
    {Kind::documentEnvironment, "env-doc", "Document the setup for your AI agent", "", "env_doc"},
    {Kind::installGh, "brew:gh", "Install the GitHub CLI",
     "We'll run `brew install gh` to install the GitHub CLI.", "brew", nullptr, "gh"},
    {Kind::githubAuth, "git:gh-auth", "Sign in to GitHub",
     "We'll open GitHub sign-in in your browser, then set up Git so pushes don't ask for a "
     "password. We never see your GitHub password.",
     "gh_auth"},
};

const PlainCase* plainCase(Kind kind) {
    for (const auto& entry : kPlainCases) {
        if (entry.kind == kind)
            return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<ClaudeRemediation::HomebrewPackage> ClaudeRemediation::homebrewPackage() const {
    const PlainCase* entry = plainCase(kind_);
    if (entry && entry->cask)
        return HomebrewPackage{entry->cask, true};
    if (entry && entry->formula)
        return HomebrewPackage{entry->formula, false};
    return std::nullopt;
}

const char* rawValue(ProjectTemplate projectTemplate) {
    return projectTemplate == ProjectTemplate::simple ? "simple" : "coding";
}

const char* templateFolderName(ProjectTemplate projectTemplate) {
    return projectTemplate == ProjectTemplate::simple ? "AI-Simple-Project" : "AI-Coding-Project";
}

const std::vector<ClaudeSkill>& ClaudeSkill::catalog() {
    static const std::vector<ClaudeSkill> skills = {
        {.slug = "avoid-ai-writing",
         .displayName = "Avoid AI writing",
         .badge = "Make your agent write like a human, not a robot",
         .source = Bundle{"avoid-ai-writing"},
         .preselected = true,
         .developerOnly = false},
        {.slug = "downloads-cleanup",
         .displayName = "Downloads cleanup",
         .badge = "Moves files · Preview first",
         .source = Bundle{"downloads-cleanup"},
         .preselected = false,
         .developerOnly = false},
        {.slug = "skill-creator",
         .displayName = "Skill creator",
         .badge = "Anthropic · Experimental",
         .source = Fetch{.repo = "anthropics/skills",
                         .subpath = "skills/skill-creator",
                         .pin = "57546260929473d4e0d1c1bb75297be2fdfa1949"},
         .preselected = false,
         .developerOnly = true},
    };
    return skills;
}

const std::vector<MCPServer>& MCPServer::catalog() {
    static const std::vector<MCPServer> servers = {
        {.slug = "firecrawl",
         .displayName = "Firecrawl",
         .url = "https://mcp.firecrawl.dev/v2/mcp",
         .summary = "Better web search than built-in agent web searches",
         .disclosure = std::nullopt,
         .connection = KeylessOptionalKey{"https://mcp.firecrawl.dev/{key}/v2/mcp"}},
        {.slug = "notion",
         .displayName = "Notion",
         .url = "https://mcp.notion.com/mcp",
         .summary = "Connect Notion, the popular workplace productivity app. Sign-in required.",
         .disclosure = std::nullopt,
         .connection = OAuth{}},
        {.slug = "slack",
         .displayName = "Slack",
         .url = "https://mcp.slack.com/mcp",
         .summary = "Connect Slack, the popular workplace messaging app. Sign-in required.",
         .disclosure = std::nullopt,
         .connection = OAuth{}},
    };
    return servers;
}

ClaudeRemediation ClaudeRemediation::repairPath(std::string directory) {
    return {Kind::repairPath, RepairPath{std::move(directory)}};
}

ClaudeRemediation ClaudeRemediation::createProject(ProjectTemplate projectTemplate,
                                                   std::optional<std::string> destinationPath) {
    return {Kind::createProject, CreateProject{projectTemplate, std::move(destinationPath)}};
}

ClaudeRemediation ClaudeRemediation::installSkill(ClaudeSkill skill) {
    return {Kind::installSkill, std::move(skill)};
}

ClaudeRemediation ClaudeRemediation::addMCPServer(MCPServer server,
                                                  std::optional<std::string> apiKey) {
    return {Kind::addMCPServer, AddMCPServer{std::move(server), std::move(apiKey)}};
}

ClaudeRemediation ClaudeRemediation::configureGit(std::string name, std::string email) {
    return {Kind::configureGit, ConfigureGit{std::move(name), std::move(email)}};
}

ClaudeRemediation ClaudeRemediation::simple(Kind kind) {
    assert(plainCase(kind) != nullptr);
    return {kind, std::monostate{}};
}

const std::vector<Kind>& ClaudeRemediation::payloadFreeKinds() {
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> all;
        for (const auto& entry : kPlainCases)
            all.push_back(entry.kind);
        return all;
    }();
    return kinds;
}

std::string ClaudeRemediation::id() const {
    switch (kind_) {
        case Kind::repairPath:
            return "path-repair:" + std::get<RepairPath>(payload_).directory;
        case Kind::createProject:
            return std::string("example:") +
                   rawValue(std::get<CreateProject>(payload_).projectTemplate);
        case Kind::installSkill:
            return "skill:" + std::get<ClaudeSkill>(payload_).slug;
        case Kind::addMCPServer:
            return "mcp:" + std::get<AddMCPServer>(payload_).server.slug;
        case Kind::configureGit:
            return "git:config";
        default:
            return plainCase(kind_)->id;
    }
}

std::string ClaudeRemediation::title() const {
    switch (kind_) {
        case Kind::repairPath:
            return "Fix your PATH so `claude` is found";
        case Kind::createProject:
            return std::get<CreateProject>(payload_).projectTemplate == ProjectTemplate::simple
                       ? "Create the example project"
                       : "Create the coding project";
        case Kind::installSkill:
            return "Add " + std::get<ClaudeSkill>(payload_).displayName;
        case Kind::addMCPServer:
            return "Add " + std::get<AddMCPServer>(payload_).server.displayName;
        case Kind::configureGit:
            return "Save your Git name and email";
        default:
            return plainCase(kind_)->title;
    }
}

std::string ClaudeRemediation::caption() const {
    switch (kind_) {
        case Kind::repairPath:
            return "We'll add `" + std::get<RepairPath>(payload_).directory +
                   "` to your PATH in `~/.zprofile` (after backing it up to `~/.zprofile.bak`) "
                   "so your shell can find `claude`.";
        case Kind::createProject:
            // The default destination is named even when another was chosen.
            if (std::get<CreateProject>(payload_).projectTemplate == ProjectTemplate::simple)
                return "We'll copy a ready-to-use sample project into "
                       "~/Documents/AI-Simple-Project "
                       "— a folder to open with Claude, with notes to try and CLAUDE.md / "
                       "AGENTS.md guidance.";
            return "We'll copy a spec-driven coding project into ~/Documents/AI-Coding-Project — "
                   "a worked scaffold that teaches sustainable AI-assisted development.";
        case Kind::installSkill: {
            const auto& skill = std::get<ClaudeSkill>(payload_);
            return "We'll add the " + skill.displayName + " skill to your AI agents — " +
                   skill.badge + ".";
        }
        case Kind::addMCPServer: {
            const auto& server = std::get<AddMCPServer>(payload_).server;
            if (std::holds_alternative<MCPServer::OAuth>(server.connection))
                return "We'll add the " + server.displayName +
                       " MCP server to your AI agents, then you sign in inside Claude or Codex "
                       "to finish.";
            return "We'll add the " + server.displayName + " MCP server to your AI agents.";
        }
        case Kind::configureGit:
            return "We'll set your name and email with `git config --global`, and a couple of "
                   "sensible defaults.";
        default:
            return plainCase(kind_)->caption;
    }
}

std::string ClaudeRemediation::telemetryMethod() const {
    switch (kind_) {
        case Kind::repairPath:
            return "zprofile_write";
        case Kind::createProject:
            return "template_copy";
        case Kind::installSkill:
            return "skill_install";
        case Kind::addMCPServer:
            return "mcp_add";
        case Kind::configureGit:
            return "git_config";
        default:
            return plainCase(kind_)->method;
    }
}

std::vector<ClaudeRemediation> ClaudeRemediation::forLanguages(
    const std::set<KelvanoLanguage>& selection) {
    using Kind = ClaudeRemediation::Kind;
    const auto chosen = [&](KelvanoLanguage language) { return selection.count(language) > 0; };
    const bool needsMise =
        chosen(KelvanoLanguage::node) || chosen(KelvanoLanguage::ruby) || selection.size() > 1;
    std::vector<ClaudeRemediation> list;
    const auto add = [&](Kind kind) { list.push_back(ClaudeRemediation::simple(kind)); };
    if (chosen(KelvanoLanguage::python))
        add(Kind::installUv);
    if (needsMise)
        add(Kind::installMise);
    if (chosen(KelvanoLanguage::node))
        add(Kind::installNodeViaMise);
    if (chosen(KelvanoLanguage::ruby))
        add(Kind::installRubyViaMise);
    if (chosen(KelvanoLanguage::java))
        add(Kind::installTemurin);
    if (chosen(KelvanoLanguage::rust))
        add(needsMise ? Kind::installRustViaMise : Kind::installRustup);
    return list;
}

std::string ClaudeRemediation::validIDs() {
    std::vector<std::string> ids;
    for (auto kind : payloadFreeKinds())
        ids.push_back(simple(kind).id());
    ids.push_back("git:config (with --git-name and --git-email)");
    ids.push_back("path-repair:DIRECTORY");
    for (auto projectTemplate : kAllProjectTemplates)
        ids.push_back(std::string("example:") + rawValue(projectTemplate));
    for (const auto& skill : ClaudeSkill::catalog())
        ids.push_back("skill:" + skill.slug);
    for (const auto& server : MCPServer::catalog())
        ids.push_back("mcp:" + server.slug);
    std::string list;
    for (const auto& id : ids)
        list += (list.empty() ? "" : ", ") + id;
    return list;
}

Result<ClaudeRemediation> ClaudeRemediation::fromID(const std::string& id, const Choices& choices) {
    for (auto kind : payloadFreeKinds()) {
        if (simple(kind).id() == id)
            return simple(kind);
    }
    if (id == "git:config") {
        if (!choices.gitName || !choices.gitEmail || choices.gitName->empty() ||
            choices.gitEmail->empty())
            return Error{.message = "git:config needs --git-name and --git-email."};
        return configureGit(*choices.gitName, *choices.gitEmail);
    }
    const std::string pathRepair = "path-repair:";
    if (id.rfind(pathRepair, 0) == 0 && id.size() > pathRepair.size())
        return repairPath(id.substr(pathRepair.size()));
    for (auto projectTemplate : kAllProjectTemplates) {
        if (id == std::string("example:") + rawValue(projectTemplate))
            return createProject(projectTemplate, choices.projectFolder);
    }
    for (const auto& skill : ClaudeSkill::catalog()) {
        if (id == "skill:" + skill.slug)
            return installSkill(skill);
    }
    for (const auto& server : MCPServer::catalog()) {
        if (id == "mcp:" + server.slug) {
            const auto key = choices.apiKeys.find(server.slug);
            return addMCPServer(
                server, key == choices.apiKeys.end() ? std::nullopt : std::optional(key->second));
        }
    }
    return Error{.message = "Unknown remediation \"" + id + "\". Valid ids: " + validIDs() + "."};
}

}  // namespace kelvano
