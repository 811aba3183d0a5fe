#include "app/apply_command.h"

#include <iostream>

#include "app/interruption.h"
#include "host/tasks.h"
#include "setup/install_output_filter.h"
#include "setup/remediation_batch.h"

namespace kelvano {

int runApply(const ProductConfig& product, const AppServices& services, const ApplyOptions& options,
             const InstallAddresses& addresses, std::ostream& out, std::ostream& err) {
    const ClaudeRemediation::Choices choices{.gitName = options.gitName,
                                             .gitEmail = options.gitEmail,
                                             .projectFolder = options.projectFolder,
                                             .apiKeys = options.apiKeys};
    RemediationBatch batch;
    for (const auto& id : options.ids) {
        auto remediation = ClaudeRemediation::fromID(id, choices);
        if (!remediation) {
            err << remediation.error().message << "\n";
            return 2;
        }
        batch.remediations.push_back(std::move(remediation).value());
    }

    std::stop_source stop;
    Interruption interruption(stop);
    std::vector<std::string> transcript;
    InstallOutputFilter filter;
    size_t printed = 0;
    const BatchObserver observer{
        .stepStarted =
            [&](const ClaudeRemediation& remediation) {
                out << "==> " << remediation.title() << "\n" << std::flush;
                transcript.clear();
                filter = InstallOutputFilter();
                printed = 0;
            },
        .event =
            [&](const RunnerEvent& event) {
                if (event.kind == RunnerEvent::Kind::openBrowser) {
                    out << "Open " << event.text << " in your browser"
                        << (event.code ? " and enter the code " + *event.code : std::string())
                        << ".\n"
                        << std::flush;
                    return;
                }
                transcript.push_back(event.text);
                const auto& shown = filter.apply(transcript);
                for (; printed < shown.size(); ++printed)
                    out << shown[printed] << "\n";
                out << std::flush;
            },
        .stepFinished = {},
    };
    const auto makeRunner = [&] {
        ClaudeRemediationRunner runner = ClaudeRemediationRunner::forMac(
            services, product.shellMarker(), product.displayName(), product.cacheDirName());
        runner.addresses = addresses;
        return runner;
    };
    const BatchResult result =
        runBatch(batch, makeRunner, "Set up Claude Code", stop.get_token(), observer);
    if (result.outcome == BatchResult::Outcome::canceled || interruption.interrupted()) {
        err << "Stopped.\n";
        return 130;
    }
    return result.exitCode;
}

}  // namespace kelvano
