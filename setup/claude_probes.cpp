#include "setup/claude_probes.h"

#include <algorithm>
#include <set>

#include "host/tasks.h"
#include "host/text.h"
#include "mac/file_append_writer.h"
#include "mac/homebrew.h"

namespace kelvano {
namespace {

// True at once when one of `paths` exists; otherwise whether `command -v NAME` finds the tool.
// Installed with Homebrew, or found by the login shell.
bool toolPresent(const ClaudeProbes& probes, const std::string& name) {
    if (HomebrewLocator{*probes.fs, probes.root}.program(name))
        return true;
    const auto result =
        runProbe(probes.shell, "command -v " + text::shellWord(name), probes.timeLimit);
    return result && result->exitCode == 0 && !text::trimWhitespace(result->stdout).empty();
}

std::string readOrEmpty(const FileSystemOperating& fs, const std::string& path) {
    return fs.readText(path).valueOr(std::string());
}

}  // namespace

std::vector<std::string> ClaudeProbeBundle::distinctClaudeLocations() const {
    std::set<std::string> all(pathVisibleClaudes.begin(), pathVisibleClaudes.end());
    all.insert(installedClaudeLocations.begin(), installedClaudeLocations.end());
    return {all.begin(), all.end()};
}

bool brewToolInstalled(const FileSystemOperating& fs, const SystemRoot& root,
                       const std::string& tool) {
    return HomebrewLocator{fs, root}.program(tool).has_value();
}

AgentPresence detectAgents(const FileSystemOperating& fs, const SystemRoot& root) {
    const auto installed = [&](const char* tool) { return brewToolInstalled(fs, root, tool); };
    AgentPresence agents;
    agents.claudeAgent = installed("claude") || fs.exists(root.homePath(".local/bin/claude")) ||
                         fs.exists(root.homePath(".claude")) ||
                         fs.exists(root.path("/Applications/Claude.app"));
    agents.codexAgent = installed("codex") || fs.exists(root.homePath(".codex")) ||
                        fs.exists(root.path("/Applications/Codex.app"));
    return agents;
}

bool agentNoteNeeded(const FileSystemOperating& fs, const SystemRoot& root) {
    const AgentPresence agents = detectAgents(fs, root);
    const auto lacksNote = [&](const char* file) {
        return !text::contains(readOrEmpty(fs, root.homePath(file)), kAgentNoteDetectionText);
    };
    if (agents.claudeAgent && lacksNote(".claude/CLAUDE.md"))
        return true;
    return agents.codexAgent && lacksNote(".codex/AGENTS.md");
}

bool isShellConfigured(const FileSystemOperating& fs, const std::string& home) {
    return containsUncommentedLine(fs, home + "/.zprofile", "typeset -U path PATH") &&
           containsUncommentedLine(fs, home + "/.zshrc", "source \"$HOME/.env\"") &&
           fs.exists(home + "/.env");
}

ClaudeProbeBundle ClaudeProbes::gather() const {
    const std::string which = text::shellWord(root.program("/usr/bin/which"));
    auto [pathVisible, version, codex, gh, gitIdentity, ghAuthed] = parallel(
        shell.stop,
        [&](std::stop_token) {
            std::vector<std::string> found;
            const auto result = runProbe(shell, which + " -a claude", timeLimit);
            if (!result || result->exitCode != 0)
                return found;
            for (const auto& piece : text::splitLines(result->stdout)) {
                const auto trimmed = text::trimSpacesAndTabs(piece);
                if (!trimmed.empty())
                    found.emplace_back(trimmed);
            }
            return found;
        },
        [&](std::stop_token) { return runProbe(shell, "claude --version 2>&1", timeLimit); },
        [&](std::stop_token) { return toolPresent(*this, "codex"); },
        [&](std::stop_token) { return toolPresent(*this, "gh"); },
        [&](std::stop_token) {
            // On a Mac without developer tools, running git would only make macOS offer to install
            // them.
            const bool gitAvailable = std::ranges::any_of(
                std::initializer_list<std::string>{root.path("/Library/Developer/CommandLineTools"),
                                                   root.path("/Applications/Xcode.app"),
                                                   root.path("/opt/homebrew/bin/git"),
                                                   root.path("/usr/local/bin/git")},
                [&](const std::string& path) { return fs->exists(path); });
            if (!gitAvailable)
                return false;
            const auto result = runProbe(shell,
                                         "git config --global --get user.name >/dev/null && "
                                         "git config --global --get user.email >/dev/null",
                                         timeLimit);
            return result && result->exitCode == 0;
        },
        [&](std::stop_token) {
            const auto result = runProbe(shell, "gh auth status", timeLimit);
            return result && result->exitCode == 0;
        });

    ClaudeProbeBundle bundle;
    for (const std::string& path :
         {root.path("/opt/homebrew/bin/claude"), root.path("/usr/local/bin/claude"),
          root.homePath(".local/bin/claude"), root.homePath(".claude/local/claude")}) {
        if (fs->exists(path))
            bundle.installedClaudeLocations.push_back(path);
    }
    bundle.shellConfigured = isShellConfigured(*fs, root.home());
    const AgentPresence agents = detectAgents(*fs, root);
    if (agents.claudeAgent && !text::contains(readOrEmpty(*fs, root.homePath(".claude/CLAUDE.md")),
                                              kAgentNoteDetectionText))
        bundle.agentDocNeeded = true;
    else if (agents.codexAgent)
        bundle.agentDocNeeded = !text::contains(readOrEmpty(*fs, root.homePath(".codex/AGENTS.md")),
                                                kAgentNoteDetectionText);
    bundle.projectExists = fs->exists(root.homePath("Documents/AI-Simple-Project"));

    bundle.pathVisibleClaudes = std::move(pathVisible);
    if (const auto& result = version) {
        const auto trimmed = text::trimWhitespace(result->stdout);
        if (!trimmed.empty())
            bundle.versionOutput = std::string(trimmed);
        bundle.versionExitCode = result->exitCode;
    } else {
        bundle.versionExitCode = -1;
    }
    bundle.codexCLIPresent = codex;
    bundle.ghPresent = gh;
    bundle.gitIdentitySet = gitIdentity;
    bundle.ghAuthed = ghAuthed;
    return bundle;
}

}  // namespace kelvano
