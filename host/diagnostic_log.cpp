/*
 * Sends each log line to the installed sink or, with none installed, to standard error. log and
 * setSink take the same mutex, so a line never reaches a sink while it is being swapped.
 */
#include "host/diagnostic_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kelvano::diagnostics {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

}  // namespace

void log(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    // An empty std::function tests false, so until a sink is set, lines go to standard error.
    if (auto& sink = currentSink()) {
        sink(line);
        return;
    }
    // Never standard output: `--drive` answers there, one JSON line a command.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

Sink setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    // The replaced sink is handed back so the caller can put it back later.
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace kelvano::diagnostics
