#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "setup/claude_remediation.h"
#include "setup/claude_remediation_runner.h"

namespace kelvano {

// One approved batch of remediations.
struct RemediationBatch {
    std::vector<ClaudeRemediation> remediations;
    // Whether a failed step lets the next one run (languages, skills, …) or ends the batch.
    bool continuesPastFailure = false;
};

struct BatchResult {
    enum class Outcome { success, failure, canceled };
    Outcome outcome = Outcome::success;
    int32_t exitCode = 0;  // the first failed step's code; 0 on success
    bool operator==(const BatchResult&) const = default;
};

// What a batch reports while it runs, on the thread that runs it.
struct BatchObserver {
    std::function<void(const ClaudeRemediation&)> stepStarted;
    // Output lines and browser hand-offs, as the step delivers them.
    std::function<void(const RunnerEvent&)> event;
    // A step that ran to its end, or was stopped by the stop request (with the last code it
    // reported, -1 if none). A step the runner itself reports as cancelled (the password dialog
    // dismissed) does not finish.
    std::function<void(const ClaudeRemediation&, int32_t exitCode)> stepFinished;
};

// Runs a batch the one way the progress screen and `kelvano apply` share: the steps one after
// another, each on a runner made for it (so a Homebrew that an earlier step installed is found),
// their events handed on as they arrive. A stop request stops the running step and starts no
// other. Blocks the calling thread.
BatchResult runBatch(const RemediationBatch& batch,
                     const std::function<ClaudeRemediationRunner()>& makeRunner,
                     const std::string& prompt, std::stop_token stop,
                     const BatchObserver& observer);

}  // namespace kelvano
