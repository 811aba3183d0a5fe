/*
 * Runs the remediations of a batch one after another, each on a runner freshly made by
 * `makeRunner`. Output lines and browser hand-offs go to the observer as they arrive, and output
 * lines are also kept as the step's transcript. The stop token is checked before each step and
 * followed while a step streams; either way the batch ends as canceled. A step with a non-zero
 * code records its transcript in the runner's journal, then the batch either stops or goes on,
 * depending on `continuesPastFailure`.
 */
#include "setup/remediation_batch.h"

#include "host/tasks.h"
#include "journal/change_journal.h"

namespace kelvano {

BatchResult runBatch(const RemediationBatch& batch,
                     const std::function<ClaudeRemediationRunner()>& makeRunner,
                     const std::string& prompt, std::stop_token stop,
                     const BatchObserver& observer) {
    BatchResult result;
    // Only the outcome is overwritten, so a batch that failed and was then stopped reports
    // canceled but keeps the first failed step's exit code.
    const auto canceled = [&] {
        result.outcome = BatchResult::Outcome::canceled;
        return result;
    };
    for (const auto& remediation : batch.remediations) {
        if (stop.stop_requested())
            return canceled();
        if (observer.stepStarted)
            observer.stepStarted(remediation);
        const ClaudeRemediationRunner runner = makeRunner();
        auto stream = runner.run(remediation, prompt);
        std::vector<std::string> transcript;  // kept for the report when the step fails
        // Stays -1 unless a completed event arrives, so a stopped step with no code reports -1.
        int32_t code = -1;
        bool stepCanceled = false;
        // `follow` returns false when the stop token ended the stream before it finished, which is
        // the outside-stop branch below.
        const bool finished = follow(stream, stop, [&](RunnerEvent event) {
            switch (event.kind) {
                case RunnerEvent::Kind::completed:
                    code = event.exitCode;
                    break;
                case RunnerEvent::Kind::canceled:
                    stepCanceled = true;
                    break;
                case RunnerEvent::Kind::output:
                    transcript.push_back(event.text);
                    // An output line is both kept for the journal and handed on, like a browser
                    // hand-off.
                    [[fallthrough]];
                case RunnerEvent::Kind::openBrowser:
                    if (observer.event)
                        observer.event(event);
                    break;
            }
        });
        // A cancel reported by the runner itself ends the batch without `stepFinished`, unlike a
        // stop from outside.
        if (stepCanceled)
            return canceled();
        if (!finished) {
            // Stopped from outside (Cancel, Ctrl-C): the step still reports what it last knew.
            if (observer.stepFinished)
                observer.stepFinished(remediation, code);
            return canceled();
        }
        if (observer.stepFinished)
            observer.stepFinished(remediation, code);
        if (code != 0) {
            if (runner.journal)
                (void)runner.journal->recordFailure(remediation.id(), transcript);
            // Only the first failure sets the code. With steps exiting 0, 3 and 5 and
            // `continuesPastFailure` set, the result is failure with code 3.
            if (result.outcome == BatchResult::Outcome::success)
                result = {BatchResult::Outcome::failure, code};
            if (!batch.continuesPastFailure)
                break;
        }
    }
    return result;
}

}  // namespace kelvano
