#include "host/probe.h"

#include <errno.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/diagnostic_log.h"
#include "host/text.h"

namespace kelvano {
namespace {

void logTimeOut(const std::string& what, std::chrono::milliseconds timeLimit) {
    diagnostics::log("Stopped " + what + " after " + describeSeconds(timeLimit) +
                     " without an answer.");
}

void logLaunchFailure(const std::string& what, const std::string& message) {
    diagnostics::log("Couldn't run " + what + ": " + message);
}

std::string inShell(const std::string& command, ShellReading reading) {
    return "`" + command + "` in " +
           (reading == ShellReading::login ? "the login shell" : "a new Terminal window's shell");
}

std::optional<ProcessResult> answer(Result<ProcessResult> result, const std::string& what,
                                    std::chrono::milliseconds timeLimit) {
    if (result)
        return std::move(result).value();
    if (result.error().code == ECANCELED)
        return std::nullopt;  // its owner went away; nobody waits for the answer
    if (result.error().code == ETIMEDOUT)
        logTimeOut(what, timeLimit);
    else
        logLaunchFailure(what, result.error().message);
    return std::nullopt;
}

constexpr std::string_view kMarkerStart = "__KELVANO_ANSWER_";

// One marked line of a round's output: which question, and either an output line or the status.
struct MarkedLine {
    size_t question = 0;
    bool status = false;
    std::string_view rest;
};

std::optional<MarkedLine> readMarkedLine(std::string_view line) {
    if (!text::startsWith(line, kMarkerStart))
        return std::nullopt;
    line.remove_prefix(kMarkerStart.size());
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos)
        return std::nullopt;
    const auto question = text::wholeNumber(line.substr(0, digits));
    line.remove_prefix(digits);
    if (!question || line.size() < 3 || line.substr(0, 2) != "__" ||
        (line[2] != ':' && line[2] != '='))
        return std::nullopt;
    return MarkedLine{static_cast<size_t>(*question), line[2] == '=', line.substr(3)};
}

}  // namespace

std::string describeSeconds(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration<double>(limit).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
    return std::string(buffer) + (seconds == 1 ? " second" : " seconds");
}

std::optional<ProcessResult> runProbe(ProcessRunning& process, ProcessLaunch launch,
                                      std::chrono::milliseconds timeLimit) {
    std::string what = launch.executable;
    for (const auto& argument : launch.arguments)
        what += " " + argument;
    launch.timeLimit = timeLimit;
    return answer(process.run(launch), "`" + what + "`", timeLimit);
}

std::optional<ProcessResult> runProbe(const ShellRunner& shell, const std::string& command,
                                      std::chrono::milliseconds timeLimit) {
    return answer(shell.run(command, timeLimit), inShell(command, ShellReading::login), timeLimit);
}

std::optional<std::string> probeOutput(ProcessRunning& process, ProcessLaunch launch,
                                       std::chrono::milliseconds timeLimit) {
    const auto result = runProbe(process, std::move(launch), timeLimit);
    if (!result || result->exitCode != 0)
        return std::nullopt;
    const auto output = text::trimWhitespace(result->stdout);
    if (output.empty())
        return std::nullopt;
    return std::string(output);
}

LoginShellRound::~LoginShellRound() {
    for (auto& question : questions_)
        answer(question, std::nullopt, Unanswered::stopped);
}

LoginShellRound::Answer LoginShellRound::ask(std::string command,
                                             std::chrono::milliseconds timeLimit,
                                             ShellReading reading) {
    auto& question =
        questions_.emplace_back(Question{std::move(command), timeLimit, reading, {}, false});
    return Answer(question.answer.get_future().share());
}

void LoginShellRound::answer(Question& question, std::optional<ProcessResult> result,
                             Unanswered why) {
    if (question.answered)
        return;
    question.answered = true;
    question.answer.set_value({std::move(result), why});
}

std::string LoginShellRound::marker(size_t question) {
    return std::string(kMarkerStart) + std::to_string(question) + "__";
}

std::string LoginShellRound::script(ShellReading reading) const {
    // Start-up files have run by now. What they set up for themselves stays out of the answers:
    // their trace (XTRACE) and anything else on standard error, the lower priority they would
    // give the questions (BG_NICE), a line they left unfinished (the opening newline ends it),
    // and jobs of their own, which the round does not wait for. A failing question must not end
    // its subshell before it reports (ERR_EXIT), hence `||`. Its other line breaks become
    // newlines, so that each piece of its output reaches the reader marked as its own. An
    // interactive shell would put each question in a process group of its own (MONITOR), out of
    // reach of a stop, and write its history on leaving: neither happens.
    std::string script =
        "exec 2>/dev/null\n"
        "builtin unsetopt bg_nice monitor\n"
        "builtin unset HISTFILE\n"
        "builtin print\n"
        "__kelvano_answer() {\n"
        "  local __kelvano_out __kelvano_line __kelvano_status=0\n"
        "  __kelvano_out=$(builtin eval \"$2\" </dev/null) || __kelvano_status=$?\n"
        "  __kelvano_out=${__kelvano_out//$'\\r\\n'/$'\\n'}\n"
        "  __kelvano_out=${__kelvano_out//[$'\\r\\v\\f']/$'\\n'}\n"
        "  if [[ -n $__kelvano_out ]]; then\n"
        "    for __kelvano_line in \"${(@f)__kelvano_out}\"; do\n"
        "      builtin print -r -- \"$1:$__kelvano_line\"\n"
        "    done\n"
        "  fi\n"
        "  builtin print -r -- \"$1=$__kelvano_status\"\n"
        "}\n"
        "__kelvano_jobs=()\n";
    for (size_t i = 0; i < questions_.size(); ++i) {
        if (questions_[i].reading != reading)
            continue;
        script += "__kelvano_answer " + marker(i) + " " + text::shellQuoted(questions_[i].command) +
                  " &\n__kelvano_jobs+=($!)\n";
    }
    script += "builtin wait \"${__kelvano_jobs[@]}\"\n";
    return script;
}

void LoginShellRound::run(const ShellRunner& shell) {
    if (questions_.empty())
        return;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = [&](const Question& question) { return start + question.timeLimit; };

    // Each question is answered once, by the output or by its time limit, under `mutex`. The
    // shells are ended once nothing waits for them: every question answered or past its limit,
    // or the owner stopped.
    std::mutex mutex;
    std::condition_variable_any changed;
    size_t waiting = questions_.size();
    const auto settle = [&](Question& question, std::optional<ProcessResult> result,
                            Unanswered why) {
        if (question.answered)
            return;
        answer(question, std::move(result), why);
        --waiting;
        changed.notify_all();
    };
    std::stop_source end;
    std::stop_callback ownerStopped(shell.stop, [&end] { end.request_stop(); });
    std::jthread clock([&](std::stop_token finished) {
        std::unique_lock lock(mutex);
        while (!finished.stop_requested()) {
            std::optional<Clock::time_point> next;
            for (auto& question : questions_) {
                if (question.answered)
                    continue;
                if (Clock::now() >= deadline(question)) {
                    logTimeOut(inShell(question.command, question.reading), question.timeLimit);
                    settle(question, std::nullopt, Unanswered::timedOut);
                } else {
                    next = std::min(next.value_or(deadline(question)), deadline(question));
                }
            }
            if (!next) {
                end.request_stop();
                return;
            }
            const size_t before = waiting;
            changed.wait_until(lock, finished, *next, [&] { return waiting != before; });
        }
    });

    // One shell for the questions of one reading, read to its end or until they are answered.
    std::vector<std::string> outputs(questions_.size());
    const auto follow = [&](ShellReading reading) {
        const bool interactive = reading == ShellReading::newTerminalWindow;
        const auto mine = [&](const Question& question) { return question.reading == reading; };
        std::optional<std::string> launchError;
        std::optional<int32_t> shellStatus;
        auto stream =
            shell.process->stream({.executable = ShellRunner::shellPath,
                                   .arguments = {interactive ? "-ilc" : "-lc", script(reading)},
                                   .withoutTerminal = interactive,
                                   .stop = end.get_token()});
        while (auto event = stream.next()) {
            if (event->kind == ProcessStreamEvent::Kind::failedToStart) {
                launchError = event->text;
                continue;
            }
            if (event->kind == ProcessStreamEvent::Kind::exited) {
                shellStatus = event->code;
                continue;
            }
            const auto marked = readMarkedLine(event->text);
            if (!marked || marked->question >= questions_.size() ||
                !mine(questions_[marked->question]))
                continue;
            if (!marked->status) {
                outputs[marked->question].append(marked->rest).push_back('\n');
                continue;
            }
            std::lock_guard lock(mutex);
            settle(questions_[marked->question],
                   ProcessResult{.exitCode = text::wholeNumber(marked->rest).value_or(-1),
                                 .stdout = std::move(outputs[marked->question]),
                                 .stderr = {}},
                   Unanswered::no);
            if (std::none_of(questions_.begin(), questions_.end(), [&](const Question& question) {
                    return mine(question) && !question.answered;
                }))
                break;  // dropping the stream ends what the shell still runs
        }
        stream.cancel();

        // What the shell ended without answering.
        const bool ownerGone = shell.stop.stop_requested();
        std::lock_guard lock(mutex);
        for (auto& question : questions_) {
            if (!mine(question) || question.answered)
                continue;
            if (launchError) {
                logLaunchFailure(inShell(question.command, question.reading), *launchError);
                settle(question, std::nullopt, Unanswered::couldNotStart);
            } else if (!ownerGone) {
                // A start-up file that exits: the shell's own status, as a shell of its own gave.
                settle(
                    question,
                    ProcessResult{.exitCode = shellStatus.value_or(-1), .stdout = {}, .stderr = {}},
                    Unanswered::shellEnded);
            } else {
                settle(question, std::nullopt, Unanswered::stopped);
            }
        }
    };
    const auto asked = [&](ShellReading reading) {
        return std::any_of(questions_.begin(), questions_.end(),
                           [&](const Question& question) { return question.reading == reading; });
    };
    {
        std::jthread beside;
        if (asked(ShellReading::newTerminalWindow))
            beside = std::jthread([&] { follow(ShellReading::newTerminalWindow); });
        if (asked(ShellReading::login))
            follow(ShellReading::login);
    }
    clock.request_stop();
    clock.join();
}

}  // namespace kelvano
