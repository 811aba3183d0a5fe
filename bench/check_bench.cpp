// The system check starts its probes together, so on a Mac whose programs each take 300 ms it
// should take about as long as its slowest probe, not as long as all of them in a row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/check_command.h"
#include "bench/ratios.h"
#include "host/diagnostic_log.h"
#include "simulated/simulated_mac.h"

namespace kelvano::bench {
namespace {

// A demo Mac whose stand-ins all wait 300 ms, and what the check launches on it.
struct SlowMac {
    std::string folder;
    SimulatedMac mac;
    std::vector<ProcessLaunch> launches;

    static SlowMac& shared() {
        static SlowMac slow = [] {
            char pattern[] = "/tmp/kelvano-bench-XXXXXX";
            std::string folder = ::mkdtemp(pattern);
            SimulatedMac mac = SimulatedMac::demo(folder);
            mac.setDelay(0.3);
            return SlowMac{folder, std::move(mac), {}};
        }();
        return slow;
    }
    ~SlowMac() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Remembers each launch in full so it can be run again on its own.
class CapturingRunner final : public ProcessRunning {
public:
    explicit CapturingRunner(std::shared_ptr<ProcessRunning> inner) : inner_(std::move(inner)) {}
    Result<ProcessResult> run(const ProcessLaunch& launch) override {
        {
            std::lock_guard lock(mutex_);
            launches.push_back(launch);
        }
        return inner_->run(launch);
    }
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) override {
        return inner_->stream(launch);
    }
    std::vector<ProcessLaunch> launches;

private:
    std::shared_ptr<ProcessRunning> inner_;
    std::mutex mutex_;
};

const std::vector<ProcessLaunch>& checkLaunches() {
    static const std::vector<ProcessLaunch> launches = [] {
        auto services = AppServices::live(SlowMac::shared().mac.root());
        auto capturing = std::make_shared<CapturingRunner>(services.processRunner);
        services.processRunner = capturing;
        (void)runCheck(services, ProductConfig::claude());
        return capturing->launches;
    }();
    return launches;
}

void QuietDiagnostics() {
    static const bool quiet = [] {
        diagnostics::setSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
}

void CheckOnSlowMac(benchmark::State& state) {
    QuietDiagnostics();
    const auto services = AppServices::live(SlowMac::shared().mac.root());
    for (auto _ : state)
        benchmark::DoNotOptimize(runCheck(services, ProductConfig::claude()));
}
BENCHMARK(CheckOnSlowMac)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Each program the check launches, alone; the time reported is that of the slowest.
void SlowestProbeAlone(benchmark::State& state) {
    QuietDiagnostics();
    const auto services = AppServices::live(SlowMac::shared().mac.root());
    const auto& launches = checkLaunches();
    for (auto _ : state) {
        double slowest = 0;
        for (const auto& launch : launches) {
            const auto start = std::chrono::steady_clock::now();
            (void)services.processRunner->run(launch);
            slowest = std::max(
                slowest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetIterationTime(slowest);
    }
    state.counters["programs"] = static_cast<double>(launches.size());
}
BENCHMARK(SlowestProbeAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same programs one after another.
void ProbesInSequence(benchmark::State& state) {
    QuietDiagnostics();
    const auto services = AppServices::live(SlowMac::shared().mac.root());
    const auto& launches = checkLaunches();
    for (auto _ : state) {
        for (const auto& launch : launches)
            (void)services.processRunner->run(launch);
    }
}
BENCHMARK(ProbesInSequence)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

const bool kFigures = addRatio({"check on a Mac of 300 ms programs vs its slowest probe alone",
                                "CheckOnSlowMac", "SlowestProbeAlone", "<= 1.5x"}) &&
                      addRatio({"check vs the same probes one after another (speed-up)",
                                "CheckOnSlowMac", "ProbesInSequence", ">= 3x", true});

}  // namespace
}  // namespace kelvano::bench
