#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "host/step.h"
#include "journal/change_journal.h"

namespace kelvano {

// One approved batch of steps.
struct StepBatch {
    std::vector<Step> steps;
    // Whether a failed step lets the next one run (languages, skills, …) or ends the batch.
    bool continuesPastFailure = false;
};

// How a batch ended: the first failure, or the cancel, or success.
struct BatchOutcome {
    enum class Kind { succeeded, failed, cancelled };
    Kind kind = Kind::succeeded;
    // The first failed step's, or the cancelled one's.
    std::string stepID;
    StepOutcome step;
    bool operator==(const BatchOutcome&) const = default;
};

// What a batch reports while it runs, on the thread that runs it. Each started step ends exactly
// once.
struct BatchObserver {
    std::function<void(const Step&)> stepStarted;
    // Output lines and browser hand-offs, as the step delivers them.
    std::function<void(const Step&, const StepEvent&)> event;
    std::function<void(const Step&, const StepOutcome&)> stepEnded;
};

// Runs a batch the one way the sheet and the command line share: the steps one after another,
// their events handed on as they arrive. A stop request stops the running step, which still ends
// (once its programs have ended) as stopped, and starts no other; a stop before the batch began
// runs nothing and ends the first step as stopped. A failed step's transcript is
// kept in `journal` for the report. Blocks the calling thread.
BatchOutcome runSteps(const StepBatch& batch, std::stop_token stop, const BatchObserver& observer,
                      const std::shared_ptr<ChangeJournal>& journal = nullptr);

}  // namespace kelvano
