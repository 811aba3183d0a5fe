#include "app/step_printer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/text.h"
#include "setup/install_output_filter.h"

namespace kelvano {
namespace {

constexpr size_t kBarCells = 20;

// Bytes as MB to a tenth.
std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// Whole percent, cut: 100 only once everything has come.
int percent(const StepProgress& progress) {
    if (progress.complete())
        return 100;
    return static_cast<int>(std::min<uint64_t>(99, progress.received * 100 / *progress.total));
}

// The last `count` characters of `text`; a cut never splits one.
std::string_view lastCharacters(std::string_view text, size_t count) {
    const size_t total = text::characterCount(text);
    if (count >= total)
        return text;
    return text.substr(text::firstCharacters(text, total - count).size());
}

// A name made to fit `width` characters, shortened in its middle, where a long file name varies
// least; the end (version, extension) stays.
std::string shortened(const std::string& name, size_t width) {
    if (text::characterCount(name) <= width)
        return name;
    const size_t tail = (width - 1) / 2;
    return std::string(text::firstCharacters(name, width - 1 - tail)) + "…" +
           std::string(lastCharacters(name, tail));
}

std::string line(const std::string& name, const StepProgress& progress, bool bar) {
    std::string shown = "  Downloading " + name + "  ";
    if (!progress.total)
        return shown + megabytes(progress.received) + " MB";
    const int done = percent(progress);
    if (bar) {
        const size_t filled =
            progress.complete()
                ? kBarCells
                : static_cast<size_t>(progress.received * kBarCells / *progress.total);
        shown += "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + "] ";
    }
    char number[8];
    std::snprintf(number, sizeof number, bar ? "%3d%%" : "%d%%", done);
    return shown + number + "  " + megabytes(progress.received) + " of " +
           megabytes(*progress.total) + " MB";
}

// The marks a terminal shows at a step's end.
std::string mark(const TerminalStyle& style, bool succeeded) {
    if (!style.terminal)
        return {};
    const char* symbol = succeeded ? "✓" : "✗";
    if (!style.colour)
        return std::string(symbol) + " ";
    return std::string(succeeded ? "\033[32m" : "\033[31m") + symbol + "\033[0m ";
}

// Prints lines to the two streams, keeping a download's progress line: redrawn in place on a
// terminal and finished before anything else is printed, or plain lines at every tenth.
class Printer {
public:
    Printer(std::ostream& out, std::ostream& err, const Console& console)
        : out_(out), err_(err), console_(console) {}

    // Before anything else is printed, to either stream.
    void finishProgress() {
        if (!download_)
            return;
        if (console_.out.terminal) {
            if (openWidth_ > 0)
                out_ << "\n" << std::flush;
            openWidth_ = 0;
            shown_.clear();
        } else if (!download_->total && lastPrinted_ != download_->received) {
            // A download of unknown size says where it got to.
            out_ << line(download_->name, *download_, true) << "\n" << std::flush;
            lastPrinted_ = download_->received;
        }
    }

    void out(const std::string& text) {
        finishProgress();
        out_ << text << "\n" << std::flush;
    }
    void err(const std::string& text) {
        finishProgress();
        err_ << text << "\n" << std::flush;
    }

    // A new step: whatever was downloading is over.
    void startStep() {
        finishProgress();
        download_.reset();
    }

    void progress(StepProgress progress) {
        // A line is one line: no break or control character of the name reaches the terminal.
        for (char& c : progress.name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        }
        if (download_ == progress)
            return;  // nothing new
        if (!download_ || download_->name != progress.name ||
            progress.received < download_->received) {
            // Another download, or the same one started over.
            finishProgress();
            tenthPrinted_ = -1;
            lastPrinted_.reset();
        }
        download_ = progress;
        if (console_.out.terminal)
            redraw();
        else
            printPlain();
    }

private:
    void redraw() {
        const size_t columns = console_.out.columns;
        const std::string drawn = progressLine(*download_, columns);
        if (drawn == shown_ && openWidth_ > 0)
            return;
        const size_t width = text::characterCount(drawn);
        // What the longer line before left on the row is covered with spaces.
        out_ << "\r" << drawn << std::string(openWidth_ > width ? openWidth_ - width : 0, ' ');
        openWidth_ = std::max(width, openWidth_);
        shown_ = drawn;
        if (download_->complete()) {
            out_ << "\n";
            openWidth_ = 0;
            shown_.clear();
        }
        out_ << std::flush;
    }

    void printPlain() {
        if (download_->total) {
            const int tenth = percent(*download_) / 10;
            if (tenth <= tenthPrinted_)
                return;
            tenthPrinted_ = tenth;
        } else if (lastPrinted_ || download_->received == 0) {
            // The first line once something came (the size may be told with the first bytes),
            // the last when it ends.
            return;
        }
        out_ << line(download_->name, *download_, true) << "\n" << std::flush;
        lastPrinted_ = download_->received;
    }

    std::ostream& out_;
    std::ostream& err_;
    Console console_;
    std::optional<StepProgress> download_;  // the latest progress of the download under way
    // On a terminal: the open line as drawn, and its width (0 when no line is open).
    std::string shown_;
    size_t openWidth_ = 0;
    // Otherwise: the last tenth printed, and the bytes the last line said.
    int tenthPrinted_ = -1;
    std::optional<uint64_t> lastPrinted_;
};

}  // namespace

TerminalStyle TerminalStyle::terminalWith(const char* noColor, const char* term, size_t columns) {
    const bool colourless =
        (noColor && *noColor) || !term || !*term || std::strcmp(term, "dumb") == 0;
    return {.terminal = true, .colour = !colourless, .columns = columns > 0 ? columns : 80};
}

TerminalStyle TerminalStyle::of(int fd) {
    if (!::isatty(fd))
        return {};
    size_t columns = 0;
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0)
        columns = size.ws_col;
    if (columns == 0) {
        if (const char* given = std::getenv("COLUMNS"))
            columns = static_cast<size_t>(text::wholeNumber(given).value_or(0));
    }
    return terminalWith(std::getenv("NO_COLOR"), std::getenv("TERM"), columns);
}

Console Console::standardStreams() {
    return {TerminalStyle::of(STDOUT_FILENO), TerminalStyle::of(STDERR_FILENO)};
}

std::string progressLine(const StepProgress& progress, std::optional<size_t> columns) {
    std::string drawn = line(progress.name, progress, true);
    if (!columns)
        return drawn;
    // The last column is left free: a line that fills it wraps on some terminals, and a
    // wrapped line can't be redrawn in place.
    const size_t room = *columns > 1 ? *columns - 1 : 1;
    const size_t nameWidth = text::characterCount(progress.name);
    for (const bool bar : {true, false}) {
        drawn = line(progress.name, progress, bar);
        const size_t width = text::characterCount(drawn);
        if (width <= room)
            return drawn;
        const size_t rest = width - nameWidth;  // everything but the name
        if (rest + 8 <= room)
            return line(shortened(progress.name, room - rest), progress, bar);
    }
    return std::string(text::firstCharacters(drawn, room));
}

int printSteps(const StepBatch& batch, const std::shared_ptr<ChangeJournal>& journal,
               std::stop_token stop, std::ostream& out, std::ostream& err, const Console& console,
               const std::function<void(const Step&)>& afterSuccess) {
    return exitCodeOf(printBatch(batch, journal, std::move(stop), out, err, console, afterSuccess));
}

int exitCodeOf(const BatchOutcome& outcome) {
    switch (outcome.kind) {
        case BatchOutcome::Kind::succeeded:
            return 0;
        case BatchOutcome::Kind::failed:
            return outcome.step.exitCode.value_or(1);
        case BatchOutcome::Kind::cancelled:
            break;
    }
    return 130;
}

BatchOutcome printBatch(const StepBatch& batch, const std::shared_ptr<ChangeJournal>& journal,
                        std::stop_token stop, std::ostream& out, std::ostream& err,
                        const Console& console,
                        const std::function<void(const Step&)>& afterSuccess,
                        StepNumbering numbering) {
    Printer printer(out, err, console);
    std::vector<std::string> transcript;
    InstallOutputFilter filter;
    size_t printed = 0;
    size_t started = numbering.before;
    const size_t total = numbering.total ? numbering.total : batch.steps.size();
    bool saidHowItEnded = false;
    const BatchObserver observer{
        .stepStarted =
            [&](const Step& step) {
                printer.startStep();
                printer.out("[" + std::to_string(++started) + "/" + std::to_string(total) + "] " +
                            step.title);
                transcript.clear();
                filter = InstallOutputFilter();
                printed = 0;
            },
        .event =
            [&](const Step&, const StepEvent& event) {
                if (event.kind == StepEvent::Kind::openBrowser) {
                    printer.out(
                        "Open " + event.text + " in your browser" +
                        (event.code ? " and enter the code " + *event.code : std::string()) + ".");
                    return;
                }
                if (event.progress) {
                    printer.progress(*event.progress);
                    return;
                }
                transcript.push_back(event.text);
                const auto& shown = filter.apply(transcript);
                for (; printed < shown.size(); ++printed)
                    printer.out(shown[printed]);
            },
        .stepEnded =
            [&](const Step& step, const StepOutcome& outcome) {
                printer.finishProgress();
                switch (outcome.kind) {
                    case StepOutcome::Kind::succeeded:
                        if (console.out.terminal)
                            printer.out(mark(console.out, true) + step.title);
                        if (afterSuccess)
                            afterSuccess(step);
                        break;
                    case StepOutcome::Kind::failed:
                        printer.err(mark(console.err, false) + "“" + step.title + "” " +
                                    outcome.failureText());
                        break;
                    case StepOutcome::Kind::cancelledByUser:
                        printer.err("Canceled.");
                        saidHowItEnded = true;
                        break;
                    case StepOutcome::Kind::stopped:
                        printer.err("Stopped.");
                        saidHowItEnded = true;
                        break;
                }
                out << std::flush;
            },
    };
    const BatchOutcome outcome = runSteps(batch, std::move(stop), observer, journal);
    printer.finishProgress();
    if (outcome.kind == BatchOutcome::Kind::cancelled && !saidHowItEnded)
        printer.err("Stopped.");  // stopped between two steps
    return outcome;
}

}  // namespace kelvano
