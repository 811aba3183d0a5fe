#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/step.h"
#include "host/stream.h"
#include "java/java_remediation.h"
#include "mac/file_append_writer.h"
#include "mac/install_kit.h"
#include "mac/pkg_installer.h"
#include "profile/java_probes.h"

namespace kelvano {

// Carries out a Java fix that runs as a transcript (every plan but the two ~/.zprofile edits):
// its lines as they arrive, then exactly one outcome. The window's sheet and `brannock apply` run
// the same step. A stop request, or dropping the stream, stops the running program and starts
// nothing after it.
struct JavaFixRunner {
    MacInstallKit kit;

    static constexpr const char* kTemurinPrompt =
        "Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/";

    Stream<StepEvent> run(const Remediation& remediation, std::stop_token stop = {}) const;
    Step step(const Remediation& remediation) const;
    // What the run would do, one command a phase, for a dry run; each phase's "Running: …" line.
    std::vector<std::string> plannedCommands(const Remediation& remediation) const;
    std::string phaseCommand(const Remediation& remediation, size_t phase) const;

    // After a mise or jEnv plan that ended with 0: the preview of appending the ~/.zshrc lines
    // that are still missing; nothing when none are, or for any other plan.
    Result<std::optional<DiffPreview>, WriteError> zshrcFollowUp(
        const Remediation& remediation) const;

    // The transcript line of a package-install event for JDK `major`; nothing for `canceled`.
    static std::optional<std::string> packageEventLine(const PKGEvent& event, int major);
    // The JDK a package install of `major` put in place, for jEnv: the first whose version is
    // that major or starts with it and ".", or whose folder names "temurin-" + major; else the
    // first; none when the scan found nothing.
    static std::optional<JDKInfo> pickInstalledJDK(const std::vector<JDKInfo>& scanned, int major);
    // The JDKs in the system folder, each read from its release file or Info.plist.
    std::vector<JDKInfo> scanSystemJDKs() const;
};

}  // namespace kelvano
