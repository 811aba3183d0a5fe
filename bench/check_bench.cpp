// The system check starts its probes together, so on a Mac whose programs each take 300 ms it
// should take about as long as its slowest probe, not as long as all of them in a row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "app/check_command.h"
#include "app/plan_command.h"
#include "bench/ratios.h"
#include "host/diagnostic_log.h"
#include "host/shell_runner.h"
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
        {
            std::lock_guard lock(mutex_);
            launches.push_back(launch);
        }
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

// A login shell's round of questions as the questions it asks, each in a login shell of its
// own (what the check started before it asked them together); any other launch as it is.
std::vector<ProcessLaunch> oneByOne(const ProcessLaunch& launch) {
    const std::string call = "__kelvano_answer ";
    if (launch.arguments.size() != 2 || launch.arguments[1].find(call) == std::string::npos)
        return {launch};
    std::vector<ProcessLaunch> questions;
    std::istringstream script(launch.arguments[1]);
    for (std::string line; std::getline(script, line);) {
        if (line.rfind(call + "__KELVANO_ANSWER_", 0) != 0)
            continue;
        // __kelvano_answer MARKER 'command' &, the command quoted as text::shellQuoted does.
        const size_t open = line.find('\'');
        const size_t close = line.rfind('\'');
        std::string command = line.substr(open + 1, close - open - 1);
        for (size_t at; (at = command.find("'\\''")) != std::string::npos;)
            command.replace(at, 4, "'");
        ProcessLaunch alone = launch;
        alone.arguments = {"-lc", command};
        questions.push_back(std::move(alone));
    }
    return questions;
}

// The same programs and questions one after another.
void ProbesInSequence(benchmark::State& state) {
    QuietDiagnostics();
    const auto services = AppServices::live(SlowMac::shared().mac.root());
    std::vector<ProcessLaunch> launches;
    for (const auto& launch : checkLaunches()) {
        for (auto& alone : oneByOne(launch))
            launches.push_back(std::move(alone));
    }
    for (auto _ : state) {
        for (const auto& launch : launches)
            (void)services.processRunner->run(launch);
    }
    state.counters["programs"] = static_cast<double>(launches.size());
}
BENCHMARK(ProbesInSequence)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A Mac whose ~/.zprofile costs about 150 ms of processor time, as an nvm or pyenv set-up may:
// the check should start one login shell, not one per question.
struct HeavyStartupMac {
    std::string folder;
    SimulatedMac mac;

    static HeavyStartupMac& shared() {
        static HeavyStartupMac heavy = [] {
            char pattern[] = "/tmp/kelvano-bench-XXXXXX";
            std::string folder = ::mkdtemp(pattern);
            SimulatedMac mac = SimulatedMac::demo(folder);
            // Counted, not timed, so that shells sharing the processor each pay it in full.
            const auto costOf = [&](long rounds) {
                mac.writeFile("~/.zprofile", "integer i=0\nwhile (( i < " + std::to_string(rounds) +
                                                 " )); do (( i++ )); done\n");
                const ShellRunner shell{AppServices::live(mac.root()).processRunner};
                const auto start = std::chrono::steady_clock::now();
                (void)shell.run("true");
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                    .count();
            };
            const long probe = 100'000;
            const double seconds = costOf(probe);
            (void)costOf(static_cast<long>(probe * 0.150 / std::max(seconds, 0.001)));
            return HeavyStartupMac{folder, std::move(mac)};
        }();
        return heavy;
    }
    ~HeavyStartupMac() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void CheckWithHeavyStartupFiles(benchmark::State& state) {
    QuietDiagnostics();
    const auto services = AppServices::live(HeavyStartupMac::shared().mac.root());
    for (auto _ : state)
        benchmark::DoNotOptimize(runCheck(services, ProductConfig::claude()));
}
BENCHMARK(CheckWithHeavyStartupFiles)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void OneLoginShellWithHeavyStartupFiles(benchmark::State& state) {
    const ShellRunner shell{AppServices::live(HeavyStartupMac::shared().mac.root()).processRunner};
    for (auto _ : state)
        benchmark::DoNotOptimize(shell.run("true"));
}
BENCHMARK(OneLoginShellWithHeavyStartupFiles)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A plan the demo Mac already matches: `plan check` is the check and a few reads more.
struct MatchingPlan {
    std::string folder;
    SimulatedMac mac;
    Plan plan;

    static MatchingPlan& shared() {
        static MatchingPlan matching = [] {
            char pattern[] = "/tmp/kelvano-bench-XXXXXX";
            std::string folder = ::mkdtemp(pattern);
            SimulatedMac mac = SimulatedMac::demo(folder);
            auto plan = parsePlan(
                "product = \"claude\"\nready = [\"homebrew\", \"claude-cli\", \"warp\", "
                "\"editor\"]\n[git]\nname = \"Ada Lovelace\"\nemail = \"ada@example.com\"\n",
                "plan.toml", "claude");
            return MatchingPlan{folder, std::move(mac), *plan};
        }();
        return matching;
    }
    ~MatchingPlan() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void CheckOnDemoMac(benchmark::State& state) {
    QuietDiagnostics();
    const auto services = AppServices::live(MatchingPlan::shared().mac.root());
    for (auto _ : state)
        benchmark::DoNotOptimize(runCheck(services, ProductConfig::claude()));
}
BENCHMARK(CheckOnDemoMac)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void PlanCheckOnMatchingMac(benchmark::State& state) {
    QuietDiagnostics();
    const MatchingPlan& matching = MatchingPlan::shared();
    const auto services = AppServices::live(matching.mac.root());
    for (auto _ : state) {
        std::ostringstream out, err;
        const int code = runPlan(ProductConfig::claude(), services, matching.plan, {},
                                 {.json = true}, InstallAddresses::on(services), out, err);
        if (code != 0)
            state.SkipWithError(("the demo Mac doesn't match the plan: " + out.str()).c_str());
    }
}
BENCHMARK(PlanCheckOnMatchingMac)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

const bool kFigures =
    addRatio({"check on a Mac of 300 ms programs vs its slowest probe alone", "CheckOnSlowMac",
              "SlowestProbeAlone", "<= 1.5x"}) &&
    addRatio({"check vs the same probes one after another (speed-up)", "CheckOnSlowMac",
              "ProbesInSequence", ">= 3x", true}) &&
    addRatio({"check on a Mac whose ~/.zprofile costs 150 ms vs one login shell",
              "CheckWithHeavyStartupFiles", "OneLoginShellWithHeavyStartupFiles", "<= 1.5x"}) &&
    addRatio({"plan check on a Mac that matches vs check", "PlanCheckOnMatchingMac",
              "CheckOnDemoMac", "<= 1.1x"});

}  // namespace
}  // namespace kelvano::bench
