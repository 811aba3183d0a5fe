#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "host/process_runner.h"

namespace kelvano {

// Runs a command string the way the user's own terminal finds programs: through zsh as a login
// shell. zsh -l reads ~/.zprofile but not ~/.zshrc, so a tool that ~/.zprofile puts on PATH is
// found and one that only ~/.zshrc adds is not. The command reaches zsh unchanged as the one
// argument after "-lc"; callers quote what they put into it (`text::shellQuoted`).
struct ShellRunner {
    static constexpr const char* shellPath = "/bin/zsh";

    std::shared_ptr<ProcessRunning> process;
    // Stops every command this runner starts (see `ProcessLaunch::stop`).
    std::stop_token stop = {};

    // Blocks until the command ends. Fails only when zsh cannot be launched, or when the command
    // outlives `timeLimit` (then its process group is killed).
    Result<ProcessResult> run(const std::string& command,
                              std::optional<std::chrono::milliseconds> timeLimit = {}) const;

    // The command's output line by line, then `completed`. A zsh that cannot start gives one
    // output line ("Failed to start /bin/zsh: …") and `completed(-1)`. Stopping the stream
    // terminates the command; the stream never yields `canceled`.
    Stream<StreamEvent> stream(const std::string& command) const;
};

}  // namespace kelvano
