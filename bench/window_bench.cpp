// From start to the first painted frame, and the memory it takes: `kelvano --screenshot` of the
// first screen against a Qt program that paints one label, both as whole processes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/ratios.h"
#include "host/simulated_mac.h"

extern char** environ;

namespace kelvano::bench {
namespace {

// Runs a program to its end; returns its peak resident memory in MiB.
double runMeasured(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

const std::string& preparedMac() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/kelvano-window-bench-XXXXXX";
        std::string made = ::mkdtemp(pattern);
        (void)SimulatedMac::demo(made);
        return made;
    }();
    return folder;
}

void MinimalQtWindow(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    double peak = 0;
    for (auto _ : state)
        peak = runMeasured({KELVANO_MINIMAL_QT, "/tmp/kelvano-bench-minimal.png"});
    state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(MinimalQtWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void KelvanoFirstScreen(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    double peak = 0;
    for (auto _ : state)
        peak = runMeasured({KELVANO_EXECUTABLE, "--screenshot", "/tmp/kelvano-bench-consent.png",
                            "--screen", "consent", "--root", preparedMac()});
    state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(KelvanoFirstScreen)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

const bool kFigures =
    addRatio({"kelvano's first screen painted vs a one-label Qt program (time)",
              "KelvanoFirstScreen", "MinimalQtWindow", "<= 1.5x"}) &&
    addRatio({"kelvano's first screen vs a one-label Qt program (peak memory)",
              "KelvanoFirstScreen", "MinimalQtWindow", "<= 30 MiB more", false, "peak_rss_mib"});

}  // namespace
}  // namespace kelvano::bench
