#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "host/file_system.h"
#include "host/probe.h"
#include "host/shell_runner.h"
#include "host/system_root.h"
#include "profile/java_probes.h"
#include "profile/system_profile.h"

namespace kelvano {

// Whether an application bundle of this name is in /Applications or else in ~/Applications.
bool appInstalled(const FileSystemOperating& fs, const SystemRoot& root, std::string_view name);

// mise where Homebrew or its own installer puts it (/opt/homebrew/bin, /usr/local/bin,
// ~/.local/bin), if it is in one of them.
std::optional<std::string> miseInKnownPlace(const FileSystemOperating& fs, const SystemRoot& root);

// The active developer folder that `xcode-select -p` reports.
struct XcodeCLTProbe {
    ShellRunner shell;
    std::chrono::milliseconds timeLimit = kProbeTimeLimit;
    std::optional<std::string> path() const;
};

// Takes the one-shot inventory of the Mac. Only reads; never fails: every probe has a neutral
// answer for a missing file, a program that cannot start or an unexpected output.
struct SystemProfiler {
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;
    std::chrono::milliseconds timeLimit = kProbeTimeLimit;

    // With a login shell of its own.
    SystemProfile profile() const;
    // Adds its login-shell questions to `round`; what it hands back runs the rest of the probes
    // and reads the answers. Where the start-up files are is asked once for the whole round, by
    // whoever owns it (`StartupFilesProbe`).
    AfterRound<SystemProfile> ask(LoginShellRound& round,
                                  AfterRound<StartupFiles> startupFiles) const;

private:
    SystemProfile gather(const AfterRound<ProbeBundle>& java,
                         const AfterRound<StartupFiles>& startupFiles) const;
};

}  // namespace kelvano
