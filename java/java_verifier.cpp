#include "java/java_verifier.h"

#include <algorithm>
#include <cctype>

#include "host/probe.h"
#include "host/tasks.h"

namespace kelvano {

bool JavaVerifier::Result::passed(bool requiresJavaHome) const {
    std::string lower = javaVersionOutput;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (javaVersionExitCode != 0 || lower.find("version") == std::string::npos)
        return false;
    return !requiresJavaHome || (javaHomeValue && !javaHomeValue->empty());
}

JavaVerifier::Result JavaVerifier::run() const {
    auto [home, version] = parallel(
        shell.stop,
        [this](std::stop_token) -> std::optional<std::string> {
            const auto echoed =
                runProbe(shell, "echo " + std::string(javaHomeMarker) + "$JAVA_HOME", timeLimit);
            if (!echoed)
                return std::nullopt;
            return javaHomeFromShellOutput(echoed->stdout, javaHomeMarker);
        },
        [this](std::stop_token) { return runProbe(shell, "java -version 2>&1", timeLimit); });
    Result result;
    if (version) {
        result.javaVersionOutput = version->stdout;
        result.javaVersionExitCode = version->exitCode;
    }
    result.javaHomeValue = std::move(home);
    return result;
}

VerifyOutcome verifyOutcome(const Remediation& remediation, const JavaVerifier::Result& result) {
    const bool setsHome = remediation.setsJavaHome();
    if (!result.passed(setsHome))
        return VerifyOutcome::fail;
    if (setsHome || (result.javaHomeValue && !result.javaHomeValue->empty()))
        return VerifyOutcome::pass;
    return VerifyOutcome::installedWithoutHome;
}

}  // namespace kelvano
