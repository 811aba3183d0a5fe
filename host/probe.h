#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "host/process_runner.h"
#include "host/shell_runner.h"
#include "host/tasks.h"

namespace kelvano {

// How long a probe's program may run before the probe gives up on it. A `gh auth status` stuck
// behind a bad network must not hold the whole check.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{20'000};

// A time limit in words: "0.3 seconds", "1 second", "20 seconds".
std::string describeSeconds(std::chrono::milliseconds limit);

// Runs a probe's program. When it cannot be launched, or is stopped at `timeLimit`, one line goes
// to the diagnostic log and the answer is nothing, so the probe takes its neutral fallback.
std::optional<ProcessResult> runProbe(ProcessRunning& process, ProcessLaunch launch,
                                      std::chrono::milliseconds timeLimit);
std::optional<ProcessResult> runProbe(const ShellRunner& shell, const std::string& command,
                                      std::chrono::milliseconds timeLimit);

// What a probe's program printed, trimmed, when it succeeded and printed something (a path from
// `which`, `xcode-select -p`); nothing otherwise.
std::optional<std::string> probeOutput(ProcessRunning& process, ProcessLaunch launch,
                                       std::chrono::milliseconds timeLimit);

// Which start-up files the shell that answers a question has read.
enum class ShellReading {
    // `zsh -lc`: ~/.zshenv and ~/.zprofile, as a program run from a login sees its tools.
    login,
    // `zsh -ilc`: ~/.zshrc besides, as a new Terminal window sees it. It runs in a session of its
    // own, without a terminal, so start-up files that would use one fail at once instead.
    newTerminalWindow,
};

// Questions for the login shell, asked of one `zsh -lc` together (and of one `zsh -ilc`, beside
// it, for the questions asked as a new Terminal window): each probe adds its questions with `ask`
// and keeps the answers it is handed; the round's owner then `run`s it once. Starting a login
// shell reads the user's start-up files, which on a real Mac can cost more than everything else a
// look at the Mac does, so a round pays for them once however many questions it holds.
//
// Each question runs in a subshell of its own, all at the same time, with its standard input
// /dev/null and its standard error discarded; what it prints comes back marked as its own, so
// what the start-up files print, trace or leave running stays out of the answers. Each keeps its
// own time limit, counted from the round's start: a question past it gets its neutral answer at
// once, and the others go on. An answer is what a shell of its own would give, but for the line
// breaks, which the probes only ever split at: every line ends in a newline, and a carriage
// return, vertical tab or form feed is a newline (the other breaks of `text::splitLines`, NEL
// and the Unicode separators, end a line and lose what follows it).
class LoginShellRound {
public:
    // Why a question has no answer of its own.
    enum class Unanswered {
        no,             // it was answered
        couldNotStart,  // zsh could not be launched
        timedOut,       // it outlived its time limit (start-up files that never finish, say)
        shellEnded,     // the shell ended before it got to the question (a start-up file that
                        // exits or execs another program); the answer holds the shell's status
        stopped,        // the round's owner stopped it
    };

    // What one question got: its output and exit status (`stderr` is always empty), or nothing
    // when zsh could not start, the question outlived its time limit or the round was stopped.
    class Answer {
    public:
        // Waits until the round has answered this question.
        const std::optional<ProcessResult>& get() const { return answer_.get().result; }
        // Waits the same; why `get` holds no answer of the question's own.
        Unanswered why() const { return answer_.get().why; }

    private:
        friend class LoginShellRound;
        struct Given {
            std::optional<ProcessResult> result;
            Unanswered why = Unanswered::no;
        };
        explicit Answer(std::shared_future<Given> answer) : answer_(std::move(answer)) {}
        std::shared_future<Given> answer_;
    };

    LoginShellRound() = default;
    LoginShellRound(const LoginShellRound&) = delete;
    LoginShellRound& operator=(const LoginShellRound&) = delete;
    // Answers every question not answered yet with nothing, so no one waits for ever.
    ~LoginShellRound();

    Answer ask(std::string command, std::chrono::milliseconds timeLimit = kProbeTimeLimit,
               ShellReading reading = ShellReading::login);

    // Asks every question in one login shell for each reading asked for, side by side, and
    // answers each as its answer comes; returns once all are answered. Starts no shell for a
    // reading no question asked for. Blocks; call it once.
    void run(const ShellRunner& shell);

    // The command `run` hands zsh for the questions of one reading. Question i's output lines
    // come back as "MARKER:line", its exit status as "MARKER=status", where MARKER is `marker(i)`.
    std::string script(ShellReading reading = ShellReading::login) const;
    static std::string marker(size_t question);

private:
    struct Question {
        std::string command;
        std::chrono::milliseconds timeLimit;
        ShellReading reading;
        std::promise<Answer::Given> answer;
        bool answered = false;
    };
    void answer(Question& question, std::optional<ProcessResult> result, Unanswered why);

    std::vector<Question> questions_;
};

// The work of a probe that asks the login shell: it adds its questions to a round and hands back
// what reads their answers (the rest of its work may run meanwhile).
template <class T>
using AfterRound = std::function<T()>;

// Work after a round that several probes read: done by the first to ask, once.
template <class T>
AfterRound<T> sharedAfterRound(AfterRound<T> work) {
    auto done = std::async(std::launch::deferred, std::move(work)).share();
    return [done] { return done.get(); };
}

// Runs a probe in a round of its own: `ask(round)` adds its questions, which are asked while it
// does the rest of its work.
template <class Ask>
auto askAlone(const ShellRunner& shell, Ask ask) {
    LoginShellRound round;
    auto finish = ask(round);
    auto [asked, result] = parallel(
        shell.stop,
        [&](std::stop_token) {
            round.run(shell);
            return true;
        },
        [&](std::stop_token) { return finish(); });
    return result;
}

}  // namespace kelvano
