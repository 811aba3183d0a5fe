#pragma once

#include <functional>
#include <string_view>

namespace kelvano::diagnostics {

// One log for what goes wrong out of the user's sight: a probe whose program could not start,
// a probe stopped for taking too long. Lines go to standard output unless a sink is installed
// (`check` sends them to standard error so its standard output holds only the report).
void log(std::string_view line);

using Sink = std::function<void(std::string_view line)>;
// Installs `sink` and returns the one it replaces. Thread-safe.
Sink setSink(Sink sink);

}  // namespace kelvano::diagnostics
