#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <stop_token>

#include "mac/step_batch.h"

namespace kelvano {

// What `kelvano apply` and `brannock apply` print of a batch, the one way: "==> TITLE" before each
// step, its transcript filtered as the window's sheet shows it, the browser hand-off as a
// sentence, and how it ended. `afterSuccess` runs after each step that succeeded (a follow-up
// edit) and may print. Blocks until the batch has ended; a stop request (Ctrl-C) stops the running
// step and starts no other. Returns 0, the failed step's code (1 when it gave none), or 130 when
// it was cancelled or stopped.
int printSteps(const StepBatch& batch, const std::shared_ptr<ChangeJournal>& journal,
               std::stop_token stop, std::ostream& out, std::ostream& err,
               const std::function<void(const Step&)>& afterSuccess = {});

}  // namespace kelvano
