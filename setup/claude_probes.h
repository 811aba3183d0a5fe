#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/probe.h"
#include "host/shell_runner.h"
#include "host/system_root.h"
#include "mac/startup_files.h"

namespace kelvano {

// A snapshot of the Mac's Claude Code set-up.
struct ClaudeProbeBundle {
    std::vector<std::string> pathVisibleClaudes;        // `which -a claude`, in PATH order
    std::vector<std::string> installedClaudeLocations;  // known install places that exist
    std::optional<std::string> versionOutput;           // `claude --version`, trimmed
    std::optional<int32_t> versionExitCode;             // -1 when the shell could not start
    bool codexCLIPresent = false;
    bool shellConfigured = false;
    bool agentDocNeeded = false;
    bool projectExists = false;
    bool ghPresent = false;
    bool gitIdentitySet = false;
    // Git's user.name and user.email, when both are set.
    std::optional<std::string> gitUserName;
    std::optional<std::string> gitUserEmail;
    bool ghAuthed = false;
    bool operator==(const ClaudeProbeBundle&) const = default;

    // Every `claude` seen on PATH or on disk, once each, sorted (exact text; links not resolved).
    std::vector<std::string> distinctClaudeLocations() const;
};

// The text inside the opening line of the agents' environment note; a file that contains it
// already has the note.
inline constexpr const char* kAgentNoteDetectionText = "Kelvano — development environment";

// Which agents are installed, as the agent note sees it.
struct AgentPresence {
    bool claudeAgent = false;
    bool codexAgent = false;
};
AgentPresence detectAgents(const FileSystemOperating& fs, const SystemRoot& root);
// The agents' programs ("claude", "codex") the probes found, wherever they were installed from.
std::set<std::string> agentProgramsFound(const ClaudeProbeBundle& probes);
// Whether an installed agent's instruction file still lacks the environment note.
bool agentNoteNeeded(const FileSystemOperating& fs, const SystemRoot& root);
// Whether Homebrew put a tool of this name in /opt/homebrew/bin or /usr/local/bin.
bool brewToolInstalled(const FileSystemOperating& fs, const SystemRoot& root,
                       const std::string& tool);

// Whether .zprofile and .zshrc (where zsh reads them) and ~/.env (in `home`) hold the shell
// set-up.
bool isShellConfigured(const FileSystemOperating& fs, const StartupFiles& files,
                       const std::string& home);

// Looks at the Mac once: up to six questions for the login shell, and the file checks. Only
// reads; never fails.
struct ClaudeProbes {
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;
    std::chrono::milliseconds timeLimit = kProbeTimeLimit;

    // With a login shell of its own.
    ClaudeProbeBundle gather() const;
    // Adds its login-shell questions to `round`; what it hands back reads the answers and the
    // files, the start-up files where `startupFiles` finds them.
    AfterRound<ClaudeProbeBundle> ask(LoginShellRound& round,
                                      AfterRound<StartupFiles> startupFiles) const;

private:
    ClaudeProbeBundle readFiles(const StartupFiles& startupFiles) const;
};

}  // namespace kelvano
