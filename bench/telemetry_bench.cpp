// `track` must return at once whatever the network does, and however long the queue is.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/ratios.h"
#include "host/file_system.h"
#include "host/key_value_store.h"
#include "simulated/loopback_http_server.h"
#include "telemetry/telemetry_service.h"
#include "tests/support/temporary_folder.h"

namespace kelvano::bench {
namespace {

// A service whose first upload is stuck on a server that accepts and never answers.
struct StuckTelemetry {
    // Fields are destroyed in reverse order, so the folder goes last, after the server and the
    // service that use it.
    testing::TemporaryFolder folder;
    // The server answers every request with a hang, so any upload sent to it never completes.
    std::unique_ptr<LoopbackHTTPServer> server = std::make_unique<LoopbackHTTPServer>(
        [](const auto&) { return LoopbackHTTPServer::Response{.hang = true}; });
    std::unique_ptr<TelemetryService> telemetry;

    // The file system and the key-value store both live inside the temporary folder, and the 1 ms
    // retry delay unit keeps any retries short.
    StuckTelemetry() {
        auto fs = std::make_shared<LiveFileSystem>(folder.path(), folder / "Support");
        telemetry = std::make_unique<TelemetryService>(TelemetryService::Configuration{
            .endpointURL = server->url("/e"),
            .anonKey = "key",
            .appVersion = "1.0 (1)",
            .appID = "bench",
            .http = std::make_shared<LiveHTTPFetcher>(),
            .kvStore = std::make_shared<LiveKeyValueStore>(fs, folder / "prefs.json"),
            .fs = fs,
            .sessionKey = "bench.session_id",
            .appSupportDirName = "Bench",
            .retryDelayUnit = std::chrono::milliseconds(1)});
    }
    ~StuckTelemetry() {
        server.reset();  // unblocks the upload, so the service can stop
        telemetry.reset();
    }
    // Queues count events before timing starts, so the timed loop measures a single track call
    // against a queue that is already full.
    void fill(int64_t count) {
        for (int64_t i = 0; i < count; ++i)
            telemetry->track("queued",
                             {{"index", JSONValue(i)}, {"note", "a typical small value"}});
    }
};

// The noinline attribute and ClobberMemory keep the compiler from removing the call, so this
// measures the bare cost of calling a function.
[[gnu::noinline]] void emptyFunction() {
    benchmark::ClobberMemory();
}

void EmptyCall(benchmark::State& state) {
    for (auto _ : state)
        emptyFunction();
}
// Reporting only aggregates means the reporter sees just the summary rows and stores the median of
// the five repetitions.
BENCHMARK(EmptyCall)->Repetitions(5)->ReportAggregatesOnly(true);

// The setup and the fill happen before the timed loop, so only the track calls are timed, while
// the first upload stays stuck on the server.
void TrackWhileUploadIsStuck(benchmark::State& state) {
    StuckTelemetry stuck;
    stuck.fill(state.range(0));
    for (auto _ : state)
        stuck.telemetry->track("tracked", {{"remediation_id", "brew:claude"}, {"method", "brew"}});
    state.counters["queued"] = static_cast<double>(state.range(0));
}
// 2000 fixed iterations across 5 repetitions give comparable medians for queues of 1, 1000 and 10
// 000 events.
BENCHMARK(TrackWhileUploadIsStuck)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Iterations(2000);

// The timed loop writes the whole queue each iteration; the file's size is measured once, after
// the loop.
void PersistQueue(benchmark::State& state) {
    StuckTelemetry stuck;
    stuck.fill(state.range(0));
    for (auto _ : state)
        stuck.telemetry->persistPending();
    const auto size = std::filesystem::file_size(stuck.telemetry->pendingFile());
    state.counters["file_bytes"] = static_cast<double>(size);
    // For example, a 120 000-byte file with an argument of 1000 gives 120 bytes per event.
    state.counters["bytes_per_event"] =
        static_cast<double>(size) / static_cast<double>(state.range(0));
}
// The queue holds at most `kMaxQueuedEvents` (1 000): the full queue against a tenth of it.
BENCHMARK(PersistQueue)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first figure divides median track time by the median empty call, so it reads as how many
// empty calls one track costs.
const bool kFigures =
    addRatio({"track (median) while the upload is stuck vs an empty call, queue of 1",
              "TrackWhileUploadIsStuck/1", "EmptyCall", "microseconds"}) &&
    addRatio({"track with 10 000 tracked (1 000 kept) vs with 1 queued",
              "TrackWhileUploadIsStuck/10000", "TrackWhileUploadIsStuck/1", "~1x (no growth)"}) &&
    addRatio({"track with 1 000 queued vs with 1 queued", "TrackWhileUploadIsStuck/1000",
              "TrackWhileUploadIsStuck/1", "~1x (no growth)"}) &&
    addRatio({"persisting 1 000 events (a full queue) vs 100 (10x is linear)", "PersistQueue/1000",
              "PersistQueue/100", "~10x"});

}  // namespace
}  // namespace kelvano::bench
