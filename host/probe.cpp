#include "host/probe.h"

#include <errno.h>

#include "host/diagnostic_log.h"
#include "host/text.h"

namespace kelvano {
namespace {

std::string describeSeconds(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration<double>(limit).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
    return std::string(buffer) + (seconds == 1 ? " second" : " seconds");
}

std::optional<ProcessResult> answer(Result<ProcessResult> result, const std::string& what,
                                    std::chrono::milliseconds timeLimit) {
    if (result)
        return std::move(result).value();
    if (result.error().code == ECANCELED)
        return std::nullopt;  // its owner went away; nobody waits for the answer
    if (result.error().code == ETIMEDOUT)
        diagnostics::log("Stopped " + what + " after " + describeSeconds(timeLimit) +
                         " without an answer.");
    else
        diagnostics::log("Couldn't run " + what + ": " + result.error().message);
    return std::nullopt;
}

}  // namespace

std::optional<ProcessResult> runProbe(ProcessRunning& process, ProcessLaunch launch,
                                      std::chrono::milliseconds timeLimit) {
    std::string what = launch.executable;
    for (const auto& argument : launch.arguments)
        what += " " + argument;
    launch.timeLimit = timeLimit;
    return answer(process.run(launch), "`" + what + "`", timeLimit);
}

std::optional<ProcessResult> runProbe(const ShellRunner& shell, const std::string& command,
                                      std::chrono::milliseconds timeLimit) {
    return answer(shell.run(command, timeLimit), "`" + command + "` in the login shell", timeLimit);
}

std::optional<std::string> probeOutput(ProcessRunning& process, ProcessLaunch launch,
                                       std::chrono::milliseconds timeLimit) {
    const auto result = runProbe(process, std::move(launch), timeLimit);
    if (!result || result->exitCode != 0)
        return std::nullopt;
    const auto output = text::trimWhitespace(result->stdout);
    if (output.empty())
        return std::nullopt;
    return std::string(output);
}

}  // namespace kelvano
