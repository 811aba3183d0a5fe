// The progress screen filters the transcript on every draw; with the filter keeping its place, a
// draw costs the same whether the transcript holds a thousand lines or a hundred thousand.
#include <benchmark/benchmark.h>

#include "bench/ratios.h"
#include "setup/install_output_filter.h"

namespace kelvano::bench {
namespace {

std::vector<std::string> transcriptOf(int64_t lines) {
    std::vector<std::string> transcript;
    for (int64_t i = 0; i < lines; ++i) {
        if (i % 500 == 0)
            transcript.push_back("==> Next steps:");
        else if (i % 500 < 4)
            transcript.push_back("- Run brew help to get started");
        else
            transcript.push_back(
                "==> Downloading https://formulae.brew.sh/api/cask.jws.json line " +
                std::to_string(i));
    }
    return transcript;
}

// One draw after one more line arrived, filtering the whole transcript.
void DrawFullPass(benchmark::State& state) {
    auto transcript = transcriptOf(state.range(0));
    for (auto _ : state) {
        transcript.push_back("==> Pouring one more line");
        benchmark::DoNotOptimize(InstallOutputFilter::filter(transcript));
        state.PauseTiming();
        transcript.pop_back();
        state.ResumeTiming();
    }
}
BENCHMARK(DrawFullPass)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same draw with the filter that keeps its place.
void DrawIncremental(benchmark::State& state) {
    auto transcript = transcriptOf(state.range(0));
    InstallOutputFilter filter;
    filter.apply(transcript);
    for (auto _ : state) {
        transcript.push_back("==> Pouring one more line");
        benchmark::DoNotOptimize(filter.apply(transcript).size());
    }
}
BENCHMARK(DrawIncremental)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

const bool kFigures =
    addRatio({"one draw, incremental filter: 100 000-line vs 1 000-line transcript",
              "DrawIncremental/100000", "DrawIncremental/1000", "~1x (independent of length)"}) &&
    addRatio({"one draw, full pass: 100 000-line vs 1 000-line transcript", "DrawFullPass/100000",
              "DrawFullPass/1000", "grows with length"}) &&
    addRatio({"one draw of a 100 000-line transcript: full pass vs incremental",
              "DrawFullPass/100000", "DrawIncremental/100000", "speed-up"});

}  // namespace
}  // namespace kelvano::bench
