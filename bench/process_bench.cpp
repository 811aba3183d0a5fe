/*
 * Measures LiveProcessRunner against the system calls beneath it. Starting /bin/true through run()
 * is compared with a bare posix_spawn and waitpid. Reading 200 MB line by line through stream() is
 * compared with the shell draining the same pipe into cat. Each pair is registered as a ratio, so
 * the figures are relative costs within one run.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "bench/ratios.h"
#include "host/process_runner.h"

extern char** environ;

namespace kelvano::bench {
namespace {

// This is the floor for one process start: no pipes, no output capture and no error checks, only
// the spawn and the wait.
void BarePosixSpawnTrue(benchmark::State& state) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) {
        pid_t pid;
        posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
        int status;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BarePosixSpawnTrue)->UseRealTime();

void CapturedRunTrue(benchmark::State& state) {
    LiveProcessRunner runner;
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.run({.executable = "/bin/true"}));
}
BENCHMARK(CapturedRunTrue)->UseRealTime();

// 200 MB of 80-byte lines (79 characters and a line feed).
const std::string kGenerator =
    "yes 0123456789012345678901234567890123456789012345678901234567890123456789012345678 "
    "| head -c 200000000";
// This must match the byte count passed to head -c in kGenerator, or the reported throughput will
// be wrong.
constexpr int64_t kBytes = 200'000'000;

void RawPipeIntoCat(benchmark::State& state) {
    LiveProcessRunner runner;
    for (auto _ : state) {
        auto result = runner.run(
            {.executable = "/bin/sh", .arguments = {"-c", kGenerator + " | cat >/dev/null"}});
        benchmark::DoNotOptimize(result);
    }
    // Setting the bytes processed makes the library report a throughput in bytes per second, next
    // to the time.
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(RawPipeIntoCat)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void StreamedLines(benchmark::State& state) {
    LiveProcessRunner runner;
    int64_t lines = 0;
    for (auto _ : state) {
        auto stream = runner.stream({.executable = "/bin/sh", .arguments = {"-c", kGenerator}});
        // Each event is counted; at 80 bytes per line, 200 MB is 2 500 000 lines, which the
        // per-iteration counter can be checked against.
        while (auto event = stream.next())
            ++lines;
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(StreamedLines)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The second figure is inverted, so it reads as cat's time divided by the streamed time; 0.5x or
// more means streaming keeps at least half of cat's throughput.
const bool kFigures = addRatio({"captured run of /bin/true vs bare posix_spawn + waitpid",
                                "CapturedRunTrue", "BarePosixSpawnTrue", "<= 1.3x"}) &&
                      addRatio({"streamed lines throughput vs the same pipe read raw by cat",
                                "StreamedLines", "RawPipeIntoCat", ">= 0.5x", true});

}  // namespace
}  // namespace kelvano::bench
