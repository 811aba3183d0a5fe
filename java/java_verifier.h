#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/shell_runner.h"
#include "java/java_remediation.h"

namespace kelvano {

// Checks a Java fix the way the user will meet it: `java -version` and JAVA_HOME in a fresh login
// shell, which reads ~/.zprofile and the other login files. Both are asked of one shell at once.
struct JavaVerifier {
    struct Result {
        std::string javaVersionOutput;     // `java -version 2>&1`
        int32_t javaVersionExitCode = -1;  // -1 when the shell could not start
        std::optional<std::string> javaHomeValue;
        std::string problem;  // in plain words, why the shell gave no answer; empty when it ran
        bool operator==(const Result&) const = default;

        // `java -version` ran, said "version" (any case), and, when asked, JAVA_HOME is set.
        bool passed(bool requiresJavaHome) const;
    };

    static constexpr std::string_view javaHomeMarker = "__BRK_VERIFY_JAVA_HOME__:";

    ShellRunner shell;
    // A shell still running after this long is stopped and counts as one that could not start.
    std::chrono::milliseconds timeLimit{20'000};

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
