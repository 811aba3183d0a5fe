#pragma once

#include <functional>
#include <string_view>

namespace kelvano::diagnostics {

// One log for what goes wrong out of the user's sight: a probe whose program could not start,
// a probe stopped for taking too long. Lines go to standard error unless a sink is installed;
// standard output belongs to what a command answers (`check`'s report, `--drive`'s JSON lines).
void log(std::string_view line);

using Sink = std::function<void(std::string_view line)>;
// Installs `sink` and returns the one it replaces. Thread-safe.
Sink setSink(Sink sink);

}  // namespace kelvano::diagnostics
