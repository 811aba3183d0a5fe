#include "app/step_printer.h"

#include <string>
#include <vector>

#include "setup/install_output_filter.h"

namespace kelvano {

int printSteps(const StepBatch& batch, const std::shared_ptr<ChangeJournal>& journal,
               std::stop_token stop, std::ostream& out, std::ostream& err,
               const std::function<void(const Step&)>& afterSuccess) {
    std::vector<std::string> transcript;
    InstallOutputFilter filter;
    size_t printed = 0;
    bool saidHowItEnded = false;
    const BatchObserver observer{
        .stepStarted =
            [&](const Step& step) {
                out << "==> " << step.title << "\n" << std::flush;
                transcript.clear();
                filter = InstallOutputFilter();
                printed = 0;
            },
        .event =
            [&](const Step&, const StepEvent& event) {
                if (event.kind == StepEvent::Kind::openBrowser) {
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
        .stepEnded =
            [&](const Step& step, const StepOutcome& outcome) {
                switch (outcome.kind) {
                    case StepOutcome::Kind::succeeded:
                        if (afterSuccess)
                            afterSuccess(step);
                        break;
                    case StepOutcome::Kind::failed:
                        err << "“" << step.title << "” " << outcome.failureText() << "\n";
                        break;
                    case StepOutcome::Kind::cancelledByUser:
                        err << "Canceled.\n";
                        saidHowItEnded = true;
                        break;
                    case StepOutcome::Kind::stopped:
                        err << "Stopped.\n";
                        saidHowItEnded = true;
                        break;
                }
                out << std::flush;
            },
    };
    const BatchOutcome outcome = runSteps(batch, std::move(stop), observer, journal);
    switch (outcome.kind) {
        case BatchOutcome::Kind::succeeded:
            return 0;
        case BatchOutcome::Kind::failed:
            return outcome.step.exitCode.value_or(1);
        case BatchOutcome::Kind::cancelled:
            break;
    }
    if (!saidHowItEnded)  // stopped between two steps
        err << "Stopped.\n";
    return 130;
}

}  // namespace kelvano
