#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/file_system.h"
#include "host/shell_runner.h"
#include "host/system_root.h"

namespace kelvano {

// Checks that the setup works as the user will use it: a fresh login shell finds and runs
// `claude`. Also notes whether the Claude desktop app is installed (reported, not judged).
struct ClaudeVerifier {
    struct Result {
        std::string versionOutput;     // what `claude --version` printed, both streams
        int32_t versionExitCode = -1;  // -1 when the shell couldn't run
        bool desktopPresent = false;
        bool operator==(const Result&) const = default;

        // The command succeeded and printed something besides white space.
        bool passes() const;
    };

    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;

    // Blocks until the shell is done (at most the probe time limit); never fails.
    Result verify() const;
};

}  // namespace kelvano
