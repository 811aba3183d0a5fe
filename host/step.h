#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "host/stream.h"

namespace kelvano {

// How a step ended. Every step ends in exactly one of these.
struct StepOutcome {
    enum class Kind {
        succeeded,
        failed,
        // The user said no where the step asked (the password dialog dismissed).
        cancelledByUser,
        // Stopped from outside: Cancel, Ctrl-C, the window closing.
        stopped,
    };
    Kind kind = Kind::succeeded;
    std::optional<int32_t> exitCode;  // a failure's code, when a program gave one
    std::string reason;               // a failure in words, when there is more to say than a code

    static StepOutcome succeeded() { return {Kind::succeeded, 0, {}}; }
    static StepOutcome failed(std::optional<int32_t> exitCode, std::string reason = {}) {
        return {Kind::failed, exitCode, std::move(reason)};
    }
    static StepOutcome cancelledByUser() { return {Kind::cancelledByUser, {}, {}}; }
    static StepOutcome stopped() { return {Kind::stopped, {}, {}}; }
    // 0 is success; any other code a failure with it.
    static StepOutcome ofExitCode(int32_t code) { return code == 0 ? succeeded() : failed(code); }

    bool succeededFully() const { return kind == Kind::succeeded; }
    // "exit code 1", "no exit code": what a failure's code says.
    std::string codeText() const {
        return exitCode ? "exit code " + std::to_string(*exitCode) : "no exit code";
    }
    // "failed (exit code 1).", or with a reason and no code "failed: Couldn't read ~/.zprofile."
    std::string failureText() const {
        if (!exitCode && !reason.empty())
            return "failed: " + reason;
        return "failed (" + codeText() + ")." + (reason.empty() ? "" : " " + reason);
    }
    bool operator==(const StepOutcome&) const = default;
};

// How far a download has come: the file's name as the user knows it, the bytes received, and
// the size when the server said it.
struct StepProgress {
    std::string name;
    uint64_t received = 0;
    std::optional<uint64_t> total;

    bool complete() const { return total && received >= *total; }
    bool operator==(const StepProgress&) const = default;
};

// What a step reports while it runs: its output, a sign-in address for the browser, and last its
// one outcome.
struct StepEvent {
    enum class Kind { output, openBrowser, ended };
    Kind kind = Kind::output;
    std::string text;                 // the line, or the address for `openBrowser`
    std::optional<std::string> code;  // the one-time code seen before the address
    StepOutcome outcome;              // for `ended`
    // An output line that tells a download's progress carries it as numbers too, so that a
    // terminal can draw it in place of the line.
    std::optional<StepProgress> progress;

    static StepEvent output(std::string text) { return {Kind::output, std::move(text), {}, {}}; }
    static StepEvent downloading(std::string text, StepProgress progress) {
        return {Kind::output, std::move(text), {}, {}, std::move(progress)};
    }
    static StepEvent openBrowser(std::string url, std::optional<std::string> code) {
        return {Kind::openBrowser, std::move(url), std::move(code), {}};
    }
    static StepEvent ended(StepOutcome outcome) {
        return {Kind::ended, {}, {}, std::move(outcome)};
    }
    static StepEvent completed(int32_t exitCode) {
        return ended(StepOutcome::ofExitCode(exitCode));
    }
    static StepEvent canceled() { return ended(StepOutcome::cancelledByUser()); }
    bool operator==(const StepEvent&) const = default;
};

// One change to the Mac, the same for both products: what the user approved, what it runs, and
// how to run it.
struct Step {
    std::string id;     // the journal's and the usage events' name for it
    std::string title;  // what the sheet and the command line call it
    // What it runs, one command a line, as a dry run and the transcript show it; the step builds
    // what it runs from the same values, so "Running: …" is always what runs.
    std::vector<std::string> commands;
    // Starts the step. A stop request ends the running program and starts nothing after it; the
    // stream then still ends, once the programs have ended, with `stopped`. Dropping the stream
    // stops the step too.
    std::function<Stream<StepEvent>(std::stop_token)> run;
};

// A step's title as its sheet heads it: " (recommended)" belongs to the button that offers it,
// not to what is being done.
inline std::string shownTitle(std::string title) {
    constexpr std::string_view recommended = " (recommended)";
    if (title.size() > recommended.size() && title.ends_with(recommended))
        title.resize(title.size() - recommended.size());
    return title;
}

}  // namespace kelvano
