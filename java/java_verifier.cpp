#include "java/java_verifier.h"

#include <algorithm>
#include <cctype>

#include "host/probe.h"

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
    LoginShellRound round;
    const auto home = round.ask("echo " + std::string(javaHomeMarker) + "$JAVA_HOME", timeLimit);
    const auto version = round.ask("java -version 2>&1", timeLimit);
    round.run(shell);
    Result result;
    if (const auto& ran = version.get()) {
        result.javaVersionOutput = ran->stdout;
        result.javaVersionExitCode = ran->exitCode;
    }
    if (const auto& echoed = home.get())
        result.javaHomeValue = javaHomeFromShellOutput(echoed->stdout, javaHomeMarker);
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
