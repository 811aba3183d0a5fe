#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "host/process_runner.h"
#include "host/shell_runner.h"

namespace kelvano {

// How long a probe's program may run before the probe gives up on it. A `gh auth status` stuck
// behind a bad network must not hold the whole check.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{20'000};

// Runs a probe's program. When it cannot be launched, or is stopped at `timeLimit`, one line goes
// to the diagnostic log and the answer is nothing, so the probe takes its neutral fallback.
std::optional<ProcessResult> runProbe(ProcessRunning& process, ProcessLaunch launch,
                                      std::chrono::milliseconds timeLimit);
std::optional<ProcessResult> runProbe(const ShellRunner& shell, const std::string& command,
                                      std::chrono::milliseconds timeLimit);

// What a probe's program printed, trimmed, when it succeeded and printed something (a path from
// `which`, `xcode-select -p`); nothing otherwise.
std::optional<std::string> probeOutput(ProcessRunning& process, ProcessLaunch launch,
                                       std::chrono::milliseconds timeLimit);

}  // namespace kelvano
