#pragma once

// <cstdio> first: some C libraries define `stdout` and `stderr` as macros, and the fields below
// must expand the same way in every file that includes this header.
#include <cstdio>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // Captured runs only. When the program has not ended by then, its process group is killed and
    // the run fails with ETIMEDOUT. No limit by default.
    std::optional<std::chrono::milliseconds> timeLimit;
};

// A launched child. It leads its own process group, so signalling it reaches everything it
// started. Signals are sent only while the child has not been reaped, so they can never reach a
// process that reused its number.
class ChildProcess {
public:
    ChildProcess(int pid, int wakeFd) : pid_(pid), wakeFd_(wakeFd) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    bool isRunning() const;
    // SIGTERM to the group while the child runs. The runner kills the group a few seconds later
    // if the child is still there.
    void terminate();
    // SIGKILL to the group while the child runs.
    void kill();
    // Called once the child has ended, before it is reaped.
    void markEnded();
    bool terminateRequested() const;

private:
    mutable std::mutex mutex_;
    const int pid_;
    int wakeFd_;  // written on terminate, so the runner notices and arms its kill timer
    bool running_ = true;
    bool terminateRequested_ = false;
};

class ProcessCancellation {
public:
    virtual ~ProcessCancellation() = default;
    // Stops the process behind the handle if it runs, and any process attached later at once.
    virtual void cancel() = 0;
};

// The cancel handle of one streamed run. Cancelled once, never back.
class LiveProcessCancellation final : public ProcessCancellation {
public:
    // Used by the streamed run right after launch. A handle cancelled before this terminates the
    // process at once, which closes the window between launch and attach.
    void attach(std::shared_ptr<ChildProcess> process);
    void cancel() override;
    bool isCanceled() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<ChildProcess> process_;
    bool canceled_ = false;
};

// One cancel for a runner that runs several programs one after another: it stops whichever step
// is running and tells the runner not to start the next.
class CancellableProcess {
public:
    void setCurrent(std::shared_ptr<ProcessCancellation> handle);
    void cancel();
    bool isCanceled() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<ProcessCancellation> current_;
    bool canceled_ = false;
};

class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;

    // Runs the program to its end and returns its status and both outputs. Blocks the calling
    // thread (never call it on the main thread). Fails only when the program cannot be launched
    // or outlives `timeLimit`; a non-zero exit is a result, not a failure.
    virtual Result<ProcessResult> run(const ProcessLaunch& launch) = 0;

    // Launches the program at once and returns its output line by line, standard output and
    // standard error merged in the order written. Stopping the stream, or cancelling `handle`,
    // terminates the program's process group.
    virtual Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch,
                                              std::shared_ptr<LiveProcessCancellation> handle) = 0;
};

// Processes through posix_spawn. Every descriptor of ours is close-on-exec, so a child inherits
// only its standard streams (standard input is /dev/null). Output still in the pipe when the
// child exits is delivered; a grandchild that keeps the pipe open does not hold the run up.
class LiveProcessRunner final : public ProcessRunning {
public:
    Result<ProcessResult> run(const ProcessLaunch& launch) override;
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch,
                                      std::shared_ptr<LiveProcessCancellation> handle) override;

    // How long a terminated child may take to end before its group is killed.
    static constexpr std::chrono::seconds killGrace{5};
};

}  // namespace kelvano
