#include "setup/claude_verifier.h"

#include "host/diagnostic_log.h"
#include "host/probe.h"
#include "host/text.h"
#include "profile/system_profiler.h"

namespace kelvano {

bool ClaudeVerifier::Result::passes() const {
    return versionExitCode == 0 && !text::trimWhitespace(versionOutput).empty();
}

ClaudeVerifier::Result ClaudeVerifier::verify() const {
    Result result;
    result.desktopPresent = appInstalled(*fs, root, "Claude.app");
    const auto run = shell.run("claude --version 2>&1", kProbeTimeLimit);
    if (!run) {
        diagnostics::log("Couldn't run `claude --version` in a login shell: " +
                         run.error().message);
        return result;
    }
    result.versionOutput = run->stdout;
    result.versionExitCode = run->exitCode;
    return result;
}

}  // namespace kelvano
