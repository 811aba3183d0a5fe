#include "java/java_verifier.h"

#include <algorithm>
#include <cctype>
#include <chrono>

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
    constexpr auto reading = ShellReading::newTerminalWindow;
    const auto home = round.ask("builtin print -r -- " + std::string(javaHomeMarker) + "$JAVA_HOME",
                                timeLimit, reading);
    const auto version = round.ask("java -version 2>&1", timeLimit, reading);
    round.run(shell);
    Result result;
    switch (version.why()) {
        case LoginShellRound::Unanswered::no:
        case LoginShellRound::Unanswered::stopped:
            break;
        case LoginShellRound::Unanswered::couldNotStart:
            result.problem = "Couldn't start zsh to check Java.";
            break;
        case LoginShellRound::Unanswered::timedOut:
            result.problem = "A new zsh didn't finish starting within " +
                             describeSeconds(timeLimit) +
                             " without a terminal, so Java couldn't be checked the way a new "
                             "Terminal window sees it. Something in " +
                             zshrcShown + " may be waiting for input or for the network.";
            break;
        case LoginShellRound::Unanswered::shellEnded:
            result.problem = "A new zsh ended before it got to check Java. " + zshrcShown +
                             " may need a terminal (to start tmux or another shell, say).";
            break;
    }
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
