#include "setup/claude_probes.h"

#include <algorithm>
#include <set>

#include "host/tasks.h"
#include "host/text.h"
#include "mac/file_append_writer.h"
#include "mac/homebrew.h"

namespace kelvano {
namespace {

// Whether a login-shell answer found something: it succeeded and printed a path.
bool found(const std::optional<ProcessResult>& result) {
    return result && result->exitCode == 0 && !text::trimWhitespace(result->stdout).empty();
}

bool succeeded(const std::optional<ProcessResult>& result) {
    return result && result->exitCode == 0;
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

std::set<std::string> agentProgramsFound(const ClaudeProbeBundle& probes) {
    std::set<std::string> found;
    if (!probes.pathVisibleClaudes.empty() || !probes.installedClaudeLocations.empty())
        found.insert("claude");
    if (probes.codexCLIPresent)
        found.insert("codex");
    return found;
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

bool isShellConfigured(const FileSystemOperating& fs, const StartupFiles& files,
                       const std::string& home) {
    return containsUncommentedLine(fs, files.zprofile, "typeset -U path PATH") &&
           containsUncommentedLine(fs, files.zshrc, "source \"$HOME/.env\"") &&
           fs.exists(home + "/.env");
}

ClaudeProbeBundle ClaudeProbes::gather() const {
    return askAlone(shell, [this](LoginShellRound& round) {
        return ask(round, StartupFilesProbe{shell, fs, root.home(), timeLimit}.ask(round));
    });
}

AfterRound<ClaudeProbeBundle> ClaudeProbes::ask(LoginShellRound& round,
                                                AfterRound<StartupFiles> startupFiles) const {
    using Answer = LoginShellRound::Answer;
    // A tool Homebrew installed is there at once; otherwise the login shell is asked for it.
    const auto toolQuestion = [&](const char* name) -> std::optional<Answer> {
        if (HomebrewLocator{*fs, root}.program(name))
            return std::nullopt;
        return round.ask("command -v " + text::shellWord(name), timeLimit);
    };
    // On a Mac without developer tools, running git would only make macOS offer to install them.
    const bool gitAvailable = std::ranges::any_of(
        std::initializer_list<std::string>{
            root.path("/Library/Developer/CommandLineTools"), root.path("/Applications/Xcode.app"),
            root.path("/opt/homebrew/bin/git"), root.path("/usr/local/bin/git")},
        [&](const std::string& path) { return fs->exists(path); });
    struct Asked {
        Answer which, version;
        std::optional<Answer> codex, gh, gitIdentity;
        Answer ghAuthed;
    };
    Asked asked{
        .which =
            round.ask(text::shellWord(root.program("/usr/bin/which")) + " -a claude", timeLimit),
        .version = round.ask("claude --version 2>&1", timeLimit),
        .codex = toolQuestion("codex"),
        .gh = toolQuestion("gh"),
        .gitIdentity = gitAvailable
                           ? std::optional(round.ask("git config --global --get user.name && "
                                                     "git config --global --get user.email",
                                                     timeLimit))
                           : std::nullopt,
        .ghAuthed = round.ask("gh auth status", timeLimit),
    };
    return [probes = *this, asked = std::move(asked), startupFiles = std::move(startupFiles)] {
        ClaudeProbeBundle bundle = probes.readFiles(startupFiles());
        if (const auto& result = asked.which.get(); succeeded(result)) {
            for (const auto& piece : text::splitLines(result->stdout)) {
                const auto trimmed = text::trimSpacesAndTabs(piece);
                if (!trimmed.empty())
                    bundle.pathVisibleClaudes.emplace_back(trimmed);
            }
        }
        if (const auto& result = asked.version.get()) {
            const auto trimmed = text::trimWhitespace(result->stdout);
            if (!trimmed.empty())
                bundle.versionOutput = std::string(trimmed);
            bundle.versionExitCode = result->exitCode;
        } else {
            bundle.versionExitCode = -1;
        }
        bundle.codexCLIPresent = !asked.codex || found(asked.codex->get());
        bundle.ghPresent = !asked.gh || found(asked.gh->get());
        if (asked.gitIdentity) {
            if (const auto& result = asked.gitIdentity->get(); succeeded(result)) {
                // One line each: the name, then the email.
                const auto lines = text::splitLines(result->stdout);
                bundle.gitIdentitySet = true;
                if (lines.size() >= 2) {
                    bundle.gitUserName = std::string(text::trimWhitespace(lines[0]));
                    bundle.gitUserEmail = std::string(text::trimWhitespace(lines[1]));
                }
            }
        }
        bundle.ghAuthed = succeeded(asked.ghAuthed.get());
        return bundle;
    };
}

ClaudeProbeBundle ClaudeProbes::readFiles(const StartupFiles& startupFiles) const {
    ClaudeProbeBundle bundle;
    for (const std::string& path :
         {root.path("/opt/homebrew/bin/claude"), root.path("/usr/local/bin/claude"),
          root.homePath(".local/bin/claude"), root.homePath(".claude/local/claude")}) {
        if (fs->exists(path))
            bundle.installedClaudeLocations.push_back(path);
    }
    bundle.shellConfigured = isShellConfigured(*fs, startupFiles, root.home());
    const AgentPresence agents = detectAgents(*fs, root);
    if (agents.claudeAgent && !text::contains(readOrEmpty(*fs, root.homePath(".claude/CLAUDE.md")),
                                              kAgentNoteDetectionText))
        bundle.agentDocNeeded = true;
    else if (agents.codexAgent)
        bundle.agentDocNeeded = !text::contains(readOrEmpty(*fs, root.homePath(".codex/AGENTS.md")),
                                                kAgentNoteDetectionText);
    bundle.projectExists = fs->exists(root.homePath("Documents/AI-Simple-Project"));
    return bundle;
}

}  // namespace kelvano
