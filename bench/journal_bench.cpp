// The change journal is appended to, never rewritten: a record costs the same whatever the journal
// already holds, and listing it costs little more than reading the file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/ratios.h"
#include "journal/change_journal.h"

namespace kelvano::bench {
namespace {

// A journal in a fresh folder, holding `records` records.
struct Folder {
    std::string path;
    std::shared_ptr<ChangeJournal> journal;

    explicit Folder(int64_t records) {
        char pattern[] = "/tmp/kelvano-journal-bench-XXXXXX";
        path = ::mkdtemp(pattern);
        journal = std::make_shared<ChangeJournal>(path, "kelvano-claude", "/Users/someone");
        std::ofstream file(journal->path());
        for (int64_t i = 0; i < records; ++i) {
            ChangeRecord record{.time = "2026-12-13T04:10:00Z",
                                .visit = "2026-12-13T04:09:58Z",
                                .product = "kelvano-claude",
                                .step = "shell-config",
                                .file = "~/.zprofile",
                                .kind = "edited",
                                .backup = "~/Library/Application Support/Kelvano/changes/" +
                                          sha256Hex(std::to_string(i)),
                                .before = sha256Hex(std::to_string(i)),
                                .after = sha256Hex(std::to_string(i + 1))};
            file << record.toJSON().dump() << "\n";
        }
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void JournalAppend(benchmark::State& state) {
    Folder folder(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder.journal->append({.step = "shell-config",
                                                         .file = "~/.zshrc",
                                                         .kind = "edited",
                                                         .before = sha256Hex("a"),
                                                         .after = sha256Hex("b")}));
    }
}
BENCHMARK(JournalAppend)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

// `changes`: the journal read and every line parsed into a record.
void JournalList(benchmark::State& state) {
    Folder folder(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(folder.journal->read()->entries.size());
}
BENCHMARK(JournalList)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same file read into memory, nothing parsed.
void JournalReadBytes(benchmark::State& state) {
    Folder folder(state.range(0));
    for (auto _ : state) {
        std::ifstream file(folder.journal->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        benchmark::DoNotOptimize(bytes.str().size());
    }
}
BENCHMARK(JournalReadBytes)->Arg(10000)->Unit(benchmark::kMillisecond);

const bool kFigures =
    addRatio({"journal append: 10 000-record vs empty journal", "JournalAppend/10000",
              "JournalAppend/0", "<= 1.5x"}) &&
    addRatio({"changes on 10 000 records vs reading the file", "JournalList/10000",
              "JournalReadBytes/10000", "parsing cost; under 50 ms on the release build"});

}  // namespace
}  // namespace kelvano::bench
