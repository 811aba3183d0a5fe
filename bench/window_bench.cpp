// From start to the first painted frame, and the memory it takes: `kelvano --screenshot` of the
// first screen against a Qt program that paints one label, both as whole processes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/programs.h"
#include "bench/ratios.h"
#include "simulated/simulated_mac.h"

namespace kelvano::bench {
namespace {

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
        peak = runProgram({KELVANO_MINIMAL_QT, "/tmp/kelvano-bench-minimal.png"});
    state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(MinimalQtWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void KelvanoFirstScreen(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    double peak = 0;
    for (auto _ : state)
        peak = runProgram({KELVANO_EXECUTABLE, "--screenshot", "/tmp/kelvano-bench-consent.png",
                           "--screen", "consent", "--root", preparedMac()});
    state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(KelvanoFirstScreen)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

const bool kFigures =
    addRatio({"kelvano's first screen painted vs a one-label Qt program (time)",
              "KelvanoFirstScreen", "MinimalQtWindow", "<= 1.5x"}) &&
    addRatio({"kelvano's first screen vs a one-label Qt program (peak memory)",
              "KelvanoFirstScreen", "MinimalQtWindow", "<= 20 MiB more", false, "peak_rss_mib"});

}  // namespace
}  // namespace kelvano::bench
