#pragma once

// <cstdio> first: some C libraries define `stdout` and `stderr` as macros, and the fields below
// must expand the same way in every file that includes this header.
#include <cstdio>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "host/result.h"
#include "host/stream.h"

namespace kelvano {

using Environment = std::map<std::string, std::string>;

// The application's own environment.
Environment currentEnvironment();

struct ProcessResult {
    int32_t exitCode = 0;
    std::string stdout;  // empty when the program's output was not valid UTF-8
    std::string stderr;
    bool operator==(const ProcessResult&) const = default;
};

// What a streamed run of one program delivers. A launched program's stream ends with `exited`;
// a program that could not start gives one `failedToStart` and nothing else.
struct ProcessStreamEvent {
    enum class Kind { line, exited, failedToStart };
    Kind kind = Kind::line;
    std::string text;  // the line, or the launch error's description
    int32_t code = 0;  // the termination status of `exited`

    static ProcessStreamEvent line(std::string text) { return {Kind::line, std::move(text), 0}; }
    static ProcessStreamEvent exited(int32_t code) { return {Kind::exited, {}, code}; }
    static ProcessStreamEvent failedToStart(std::string message) {
        return {Kind::failedToStart, std::move(message), 0};
    }
    bool operator==(const ProcessStreamEvent&) const = default;
};

// What the shell runner and the remediation runners deliver. Only runners with a cancel button
// of their own report `canceled`.
struct StreamEvent {
    enum class Kind { output, completed, canceled };
    Kind kind = Kind::output;
    std::string text;
    int32_t exitCode = 0;

    static StreamEvent output(std::string text) { return {Kind::output, std::move(text), 0}; }
    static StreamEvent completed(int32_t exitCode) { return {Kind::completed, {}, exitCode}; }
    static StreamEvent canceled() { return {Kind::canceled, {}, 0}; }
    bool operator==(const StreamEvent&) const = default;
};

struct ProcessLaunch {
    std::string executable;  // absolute path
    std::vector<std::string> arguments;
    // Absent: the child inherits the application's environment. Present: it replaces it whole.
    std::optional<Environment> environment;
    // The child leads a session of its own, so it has no controlling terminal: a program that
    // would read from or draw on the terminal the app was started from (an interactive shell's
    // start-up files) gets an error at once instead of the user's terminal, or waiting on it.
    bool withoutTerminal = false;
    // An administrator step. When the app runs as root for a user (`runAs::actAs`) it runs wholly
    // as root, with no one asked for a password, while every other program runs wholly as the
    // user; otherwise it runs like any other. Never a shell that reads the user's start-up files.
    bool asAdministrator = false;
    // Captured runs only. When the program has not ended by then, its process group is killed and
    // the run fails with ETIMEDOUT. No limit by default.
    std::optional<std::chrono::milliseconds> timeLimit;
    // Once stopped, the program's process group is sent SIGTERM, and SIGKILL `stopGrace` later if
    // it is still there. A captured run then fails with ECANCELED; a streamed one ends with the
    // program's status. Work on a background thread passes its own token, so quitting or leaving
    // a screen never waits for a program.
    std::stop_token stop;
};

class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;

    // Runs the program to its end and returns its status and both outputs. Blocks the calling
    // thread (never call it on the main thread). Fails only when the program cannot be launched
    // or outlives `timeLimit`; a non-zero exit is a result, not a failure.
    virtual Result<ProcessResult> run(const ProcessLaunch& launch) = 0;

    // Launches the program at once and returns its output line by line, standard output and
    // standard error merged in the order written. Stopping the stream (`cancel`, or dropping it)
    // terminates the program's process group.
    virtual Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) = 0;
};

// Processes through posix_spawn (through fork and exec when the app runs as root for a user, so
// the child can take the user's ids, or root's for an administrator step). Every descriptor of ours
// is close-on-exec, so a child inherits only its standard streams (standard input is /dev/null).
// Output still in the pipe when the child exits is delivered; a grandchild that keeps the pipe open
// does not hold the run up.
class LiveProcessRunner final : public ProcessRunning {
public:
    Result<ProcessResult> run(const ProcessLaunch& launch) override;
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) override;

    // How long a child whose stream was stopped may take to end before its group is killed.
    static constexpr std::chrono::seconds killGrace{5};
    // The same after a stop request: the owner is going away (a screen closing, the app
    // quitting) and must not wait long.
    static constexpr std::chrono::milliseconds stopGrace{500};
};

// Runs everything through another runner with a stop token of its own: every program it launches
// ends when the token is stopped (unless the launch carries a token already).
class StoppingProcessRunner final : public ProcessRunning {
public:
    StoppingProcessRunner(std::shared_ptr<ProcessRunning> inner, std::stop_token stop)
        : inner_(std::move(inner)), stop_(std::move(stop)) {}

    Result<ProcessResult> run(const ProcessLaunch& launch) override {
        return inner_->run(withStop(launch));
    }
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) override {
        return inner_->stream(withStop(launch));
    }

private:
    ProcessLaunch withStop(ProcessLaunch launch) const {
        if (!launch.stop.stop_possible())
            launch.stop = stop_;
        return launch;
    }

    std::shared_ptr<ProcessRunning> inner_;
    std::stop_token stop_;
};

}  // namespace kelvano
