#include "setup/claude_spine_copy.h"

namespace kelvano::ClaudeSpineCopy {
namespace {

struct Entry {
    const char* id;
    const char* windowTitle;
    const char* headline;
    const char* body;
    const char* footer;  // nullptr: none
};

constexpr Entry kScreens[] = {
    {"homebrew", "The Homebrew package manager", "Install Homebrew?",
     "Homebrew provides important developer tools, including Xcode Command Line Tools, and we use "
     "it to "
     "install Claude.",
     nullptr},
    {"claude-cli", "AI coding tools", "Install Claude Code CLI",
     "Claude Code CLI runs in your terminal for AI-assisted coding. This app installs it with "
     "Homebrew and "
     "checks that it runs.",
     nullptr},
    {"warp", "The terminal for the command line", "Install Warp, a better terminal",
     "You'll need a terminal to run Claude Code CLI. We suggest Warp, a fast terminal with AI to "
     "help learn "
     "and remember commands. Tallowby recommends it.",
     nullptr},
    {"claude-desktop", "AI desktop", "Add Claude Desktop",
     "The GUI app is a useful companion for the Claude Code CLI. Try both. This app installs it "
     "with "
     "Homebrew.",
     nullptr},
    {"codex", "AI coding tools (continued)", "Also install Codex?",
     "Codex from OpenAI is another useful coding tool, in your terminal and as a desktop app. It's "
     "helpful "
     "to have both.",
     "We're not affiliated with OpenAI. We just like using both."},
    {"editor", "File editor", "Install Zed, a better editor",
     "Based on what you have, we recommend Zed, a native and fast editor. VS Code is a slower "
     "alternative "
     "if you prefer it.",
     nullptr},
    {"shell-config", "Configure the shell for terminal use", "Shell configuration",
     "The shell is a terminal program that controls the command line interface (CLI). We'll "
     "correctly "
     "configure your shell files.",
     nullptr},
    {"languages", "Programming languages", "Install programming languages",
     "Pick from Python, JavaScript (Node), Java, Ruby, or Rust. Choose more than one and this app "
     "sets up "
     "mise to manage versions.",
     nullptr},
    {"agent-docs", "AI agent setup notes", "Document your setup for your AI agent",
     "We'll add a short note to your AI agent's instructions (CLAUDE.md / AGENTS.md) describing "
     "how your "
     "tools are set up. Your existing instructions are kept and backed up.",
     nullptr},
    {"project", "A project for Claude", "Set up a project",
     "Give Claude a folder to work in, with CLAUDE.md and AGENTS.md files for guidance. Start with "
     "our "
     "sample project or choose your own.",
     "This app never overwrites an existing CLAUDE.md or AGENTS.md."},
    {"skills", "Skills", "Add SKILLS",
     "Skills add new capabilities to AI agents. Some skills are just instructions; some run code. "
     "Type '/' "
     "(slash) in AI chat to see available skills.",
     nullptr},
    {"mcp", "MCP servers", "Add MCP servers",
     "MCP servers connect AI agents to services they can't reach on their own, such as web "
     "searches and "
     "macOS apps (some services need a sign-in). We set up the configuration so you don't get "
     "annoying "
     "errors.",
     "Connection keys are saved to your agent config file. Restart Claude or Codex to load new "
     "servers."},
    {"git", "Version control with Git and GitHub", "Set up Git with GitHub",
     "Git is already on your Mac. We'll set your name and email for commits, then sign you in to "
     "GitHub so "
     "you can save and back up your work — no password re-typing.",
     "We never see your GitHub password — sign-in happens in your browser. Your name and email are "
     "saved to "
     "~/.gitconfig; your login is stored securely by the GitHub CLI."},
};

}  // namespace

std::optional<DomainScreen> screen(const std::string& domainID) {
    for (const auto& entry : kScreens) {
        if (domainID == entry.id) {
            return DomainScreen{
                entry.windowTitle, entry.headline, entry.body,
                entry.footer ? std::optional<std::string>(entry.footer) : std::nullopt};
        }
    }
    return std::nullopt;
}

std::string statusWord(SetupDiagnosisClassification classification) {
    switch (classification) {
        case SetupDiagnosisClassification::ready:
            return "installed";
        case SetupDiagnosisClassification::fixable:
            return "not installed";
        case SetupDiagnosisClassification::blocked:
            return "needs attention";
        case SetupDiagnosisClassification::unknown:
            break;
    }
    return "unknown";
}

std::string statusLine(const std::string& domainID, SetupDiagnosisClassification classification) {
    static const std::pair<const char*, const char*> tools[] = {
        {"homebrew", "Homebrew"},
        {"claude-cli", "Claude Code"},
        {"warp", "Warp"},
        {"claude-desktop", "Claude Desktop"}};
    // Other domains are named by their screen's window title, or by their id.
    std::string name = domainID;
    if (const auto copy = screen(domainID))
        name = copy->windowTitle;
    for (const auto& [id, tool] : tools) {
        if (domainID == id)
            name = tool;
    }
    return name + ": " + statusWord(classification);
}

}  // namespace kelvano::ClaudeSpineCopy
