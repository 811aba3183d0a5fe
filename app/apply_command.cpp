/*
 * Converts each remediation id into a remediation, builds one runner for the local Mac, and hands
 * every step to printSteps to run and print in order. All ids are converted before any step is
 * built. The Interruption holds the stop source whose token printSteps watches, so it has to stay
 * alive until printSteps returns.
 */
#include "app/apply_command.h"

#include <iostream>

#include "app/interruption.h"
#include "app/step_printer.h"
#include "setup/claude_remediation_runner.h"

namespace kelvano {

int runApply(const ProductConfig& product, const AppServices& services, const ApplyOptions& options,
             const InstallAddresses& addresses, std::ostream& out, std::ostream& err,
             const Console& console) {
    const ClaudeRemediation::Choices choices{.gitName = options.gitName,
                                             .gitEmail = options.gitEmail,
                                             .projectFolder = options.projectFolder,
                                             .apiKeys = options.apiKeys};
    std::vector<ClaudeRemediation> remediations;
    for (const auto& id : options.ids) {
        auto remediation = ClaudeRemediation::fromID(id, choices);
        if (!remediation) {
            err << remediation.error().message << "\n";
            // Returning here, before the runner or any step exists, means one wrong id among
            // several changes nothing.
            return 2;
        }
        remediations.push_back(std::move(remediation).value());
    }

    const ClaudeRemediationRunner runner = [&] {
        ClaudeRemediationRunner made = ClaudeRemediationRunner::forMac(
            services, product.shellMarker(), product.displayName(), product.cacheDirName());
        made.addresses = addresses;
        return made;
    }();
    StepBatch batch;
    for (const auto& remediation : remediations)
        batch.steps.push_back(runner.step(remediation, "Set up Claude Code"));

    std::stop_source stop;
    Interruption interruption(stop);
    return printSteps(batch, services.journal, stop.get_token(), out, err, console);
}

}  // namespace kelvano
