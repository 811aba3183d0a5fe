// Runs the benchmarks and then prints each figure as a ratio of two benchmarks of the same run,
// so the numbers say how we compare with a baseline on this machine, not how fast the machine is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include "bench/ratios.h"

namespace kelvano::bench {
namespace {

// The list is a function-local static so that every addRatio call made from another file's static
// initialiser finds it already constructed, whatever order those files' initialisers run in.
std::vector<Ratio>& ratios() {
    static std::vector<Ratio> all;
    return all;
}

// Prints the usual console report and also stores, under each benchmark's name, its seconds per
// iteration and its counters, so that main can combine them into figures once all benchmarks have
// run.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Benchmarks with repetitions are compared by their median.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // A repeated benchmark's individual repetitions are skipped here, so only its median
            // is stored; a benchmark run once counts as itself.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if ((median || single) && run.iterations > 0) {
                // The key is the function name plus "/" and its arguments, for example
                // "DrawFullPass/100000", which is how a Ratio names a benchmark with an argument.
                const std::string name = run.run_name.function_name + argumentsOf(run);
                // The adjusted real time is in the run's own unit, so dividing by that unit's
                // multiplier gives seconds: 12.5 in milliseconds divided by 1000 is 0.0125.
                seconds[name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                // Counters are keyed as "name#counter", for example
                // "PersistQueue/1000#file_bytes", which is the key main looks up for a counter
                // figure.
                for (const auto& [counter, value] : run.counters)
                    counters[name + "#" + counter] = value;
            }
        }
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> counters;

private:
    static std::string argumentsOf(const Run& run) {
        return run.run_name.args.empty() ? "" : "/" + run.run_name.args;
    }
};

}  // namespace

bool addRatio(Ratio ratio) {
    ratios().push_back(std::move(ratio));
    return true;
}

}  // namespace kelvano::bench

int main(int argc, char** argv) {
    using namespace kelvano::bench;
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it recognises, so any argument left over is unknown, and the
    // program exits with 1 before running anything.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFigures (ratios within this run):\n");
    for (const auto& ratio : ratios()) {
        // A counter figure is printed as a signed difference, not a ratio: 12.0 against 9.5 prints
        // +2.5. If either counter is absent, the figure is skipped.
        if (!ratio.counter.empty()) {
            const auto top = reporter.counters.find(ratio.numerator + "#" + ratio.counter);
            const auto bottom = reporter.counters.find(ratio.denominator + "#" + ratio.counter);
            if (top != reporter.counters.end() && bottom != reporter.counters.end())
                std::printf("  %-68s %+6.1f    (aim: %s; %.1f vs %.1f)\n", ratio.title.c_str(),
                            top->second - bottom->second, ratio.aim.c_str(), top->second,
                            bottom->second);
            continue;
        }
        const auto top = reporter.seconds.find(ratio.numerator);
        const auto bottom = reporter.seconds.find(ratio.denominator);
        // A figure is silently left out when either of its benchmarks did not run in this run, for
        // example because a filter excluded it.
        if (top == reporter.seconds.end() || bottom == reporter.seconds.end())
            continue;
        // With inverted set, a check taking 0.03 s against probes in sequence taking 0.12 s prints
        // 4.00x, read as a speed-up rather than a cost.
        const double value =
            ratio.inverted ? bottom->second / top->second : top->second / bottom->second;
        std::printf("  %-68s %6.2fx   (aim: %s)\n", ratio.title.c_str(), value, ratio.aim.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
