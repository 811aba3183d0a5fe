#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/shell_runner.h"
#include "java/java_remediation.h"

namespace kelvano {

// Checks a Java fix the way the user will meet it: `java -version` and JAVA_HOME as a new Terminal
// window sees them, in an interactive login shell that reads ~/.zprofile and ~/.zshrc (where the
// version managers' hooks live). Both are asked of one shell at once, without a terminal.
struct JavaVerifier {
    struct Result {
        std::string javaVersionOutput;     // `java -version 2>&1`
        int32_t javaVersionExitCode = -1;  // -1 when the shell could not start
        std::optional<std::string> javaHomeValue;
        // In plain words, why the shell gave no answer; empty when it ran.
        std::string problem;
        bool operator==(const Result&) const = default;

        // `java -version` ran, said "version" (any case), and, when asked, JAVA_HOME is set.
        bool passed(bool requiresJavaHome) const;
    };

    static constexpr std::string_view javaHomeMarker = "__BRK_VERIFY_JAVA_HOME__:";
    // What the user can type in a new Terminal window to see what the check saw.
    static constexpr std::string_view commandShown = "java -version; echo $JAVA_HOME";

    ShellRunner shell;
    // A shell still running after this long is stopped and counts as one that could not start.
    std::chrono::milliseconds timeLimit{20'000};
    // The interactive start-up file, as the messages name it.
    std::string zshrcShown = "~/.zshrc";

    // Never fails.
    Result run() const;
};

// What the verification says about a fix.
enum class VerifyOutcome {
    pass,
    installedWithoutHome,  // an install that works, with JAVA_HOME still unset
    fail,
};
VerifyOutcome verifyOutcome(const Remediation& remediation, const JavaVerifier::Result& result);

}  // namespace kelvano
