#include "mac/step_batch.h"

namespace kelvano {
namespace {

// The outcome a step's stream ended with, read in the light of the stop request: a step that
// gave up because it was stopped was stopped, whatever it said, and a stream that ended without
// an outcome failed.
StepOutcome settled(std::optional<StepOutcome> reported, const std::stop_token& stop) {
    if (stop.stop_requested() && (!reported || !reported->succeededFully()))
        return StepOutcome::stopped();
    if (!reported)
        return StepOutcome::failed(std::nullopt, "It ended without saying how.");
    return *reported;
}

}  // namespace

BatchOutcome runSteps(const StepBatch& batch, std::stop_token stop, const BatchObserver& observer,
                      const std::shared_ptr<ChangeJournal>& journal) {
    BatchOutcome result;
    for (const auto& step : batch.steps) {
        if (stop.stop_requested()) {
            // Stopped before the batch began: nothing runs, and the step the user approved still
            // has its end to report.
            if (&step == &batch.steps.front()) {
                if (observer.stepStarted)
                    observer.stepStarted(step);
                if (observer.stepEnded)
                    observer.stepEnded(step, StepOutcome::stopped());
            }
            return {BatchOutcome::Kind::cancelled, step.id, StepOutcome::stopped()};
        }
        if (observer.stepStarted)
            observer.stepStarted(step);
        std::vector<std::string> transcript;  // kept for the report when the step fails
        std::optional<StepOutcome> reported;
        // Read to the end: the step hears the stop itself and ends once its programs have.
        auto stream = step.run(stop);
        while (auto event = stream.next()) {
            if (event->kind == StepEvent::Kind::ended) {
                if (!reported)
                    reported = event->outcome;
                continue;
            }
            if (event->kind == StepEvent::Kind::output)
                transcript.push_back(event->text);
            if (observer.event)
                observer.event(step, *event);
        }
        const StepOutcome outcome = settled(reported, stop);
        if (observer.stepEnded)
            observer.stepEnded(step, outcome);
        switch (outcome.kind) {
            case StepOutcome::Kind::succeeded:
                break;
            case StepOutcome::Kind::cancelledByUser:
            case StepOutcome::Kind::stopped:
                return {BatchOutcome::Kind::cancelled, step.id, outcome};
            case StepOutcome::Kind::failed:
                if (journal)
                    (void)journal->recordFailure(step.id, transcript);
                if (result.kind == BatchOutcome::Kind::succeeded)
                    result = {BatchOutcome::Kind::failed, step.id, outcome};
                if (!batch.continuesPastFailure)
                    return result;
                break;
        }
    }
    return result;
}

}  // namespace kelvano
