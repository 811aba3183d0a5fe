#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>

#include "mac/step_batch.h"

namespace kelvano {

// What an output stream is, as far as printing goes.
struct TerminalStyle {
    // A terminal: a download's progress is one line redrawn in place, and each step's end is
    // marked (✓, ✗). Otherwise plain lines, as a log or a pipe takes them.
    bool terminal = false;
    bool colour = false;  // the marks in colour
    size_t columns = 80;  // the terminal's width; a progress line is kept narrower

    // A terminal as the environment describes it: colour unless NO_COLOR is set to anything
    // (but nothing), or TERM is unset or "dumb".
    static TerminalStyle terminalWith(const char* noColor, const char* term, size_t columns);
    // The stream behind the file descriptor: a terminal when isatty says so (its width from the
    // terminal, else COLUMNS, else 80), plain otherwise.
    static TerminalStyle of(int fd);
};

// The two streams a command prints to, each with what it is. Plain by default.
struct Console {
    TerminalStyle out;
    TerminalStyle err;

    // Standard output's and standard error's, as this process has them.
    static Console standardStreams();
};

// A download's progress as one line: "  Downloading NAME  [####------]  40%  1.2 of 3.0 MB",
// or "  Downloading NAME  1.2 MB" when the size is unknown. Sizes in MB of 1,048,576 bytes to a
// tenth; the percentage is cut, not rounded, so that it says 100 % only once everything has come.
// With `columns`, the name is shortened in its middle (then the bar left out) to keep the line
// narrower than that.
std::string progressLine(const StepProgress& progress, std::optional<size_t> columns = {});

// What `kelvano apply` and `brannock apply` print of a batch, the one way: "[2/5] TITLE" before
// each step, its transcript filtered as the window's sheet shows it, the browser hand-off as a
// sentence, and how it ended. A download's progress is redrawn in place on a terminal and printed
// at every tenth (0 %, 10 %, … 100 %) otherwise; on a terminal, a step's end is marked ✓ or ✗.
// `afterSuccess` runs after each step that succeeded (a follow-up edit) and may print. Blocks
// until the batch has ended; a stop request (Ctrl-C) stops the running step and starts no other.
// Returns 0, the failed step's code (1 when it gave none), or 130 when it was cancelled or
// stopped.
int printSteps(const StepBatch& batch, const std::shared_ptr<ChangeJournal>& journal,
               std::stop_token stop, std::ostream& out, std::ostream& err,
               const Console& console = {},
               const std::function<void(const Step&)>& afterSuccess = {});

// How a batch's steps are counted in their headings: on from `before`, out of `total` (the
// batch's own size when 0), for a run of several batches numbered as one.
struct StepNumbering {
    size_t before = 0;
    size_t total = 0;
};
// The same, handing back how the batch ended.
BatchOutcome printBatch(const StepBatch& batch, const std::shared_ptr<ChangeJournal>& journal,
                        std::stop_token stop, std::ostream& out, std::ostream& err,
                        const Console& console = {},
                        const std::function<void(const Step&)>& afterSuccess = {},
                        StepNumbering numbering = {});
// The exit code of a batch that ended so: 0, the failed step's code (1 when it gave none), or 130.
int exitCodeOf(const BatchOutcome& outcome);

}  // namespace kelvano
