// The transcript store at the sizes a long-used history reaches: how many dictations it
// saves per second (each one a durable transaction), and how long the history window waits
// for its first page and for a search over 100,000 stored transcripts. Run with
// --benchmark_repetitions to get the median the figures quote.
#include "bench/RunFolder.h"
#include "bench/TranscriptBulkFill.h"

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/storage/TranscriptStore.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace velory {
namespace {

using namespace std::chrono_literals;

constexpr int kStoredTranscripts = 100'000;

using bench::runFolder;

// Dictation-like text: 15 to 40 words from a small vocabulary, one in about a hundred
// texts mentioning the budget.
std::string dictationText(std::mt19937& random) {
    static const char* words[] = {"please", "send",    "the",     "report", "to",    "team",   "tomorrow",
                                  "meeting", "notes",  "about",   "launch", "plan",  "and",    "review",
                                  "会議",    "資料",   "customer", "issue",  "fixed", "deploy", "morning"};
    std::uniform_int_distribution<int> count(15, 40), pick(0, std::size(words) - 1), hundred(0, 99);
    std::string text;
    for (int i = count(random); i > 0; --i) text += std::string(words[pick(random)]) + ' ';
    if (hundred(random) == 0) text += "budget 50% approved";
    return text;
}

// The 100,000-transcript file, made once per run. The rows go in one bulk transaction in
// the store's own encoding, since 100,000 separate durable saves would take minutes.
TranscriptStore& largeStore() {
    static std::unique_ptr<TranscriptStore> store = [] {
        const auto file = runFolder().path() / "large.db";
        { TranscriptStore migrate(file); }
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        bench::bulkInsertTranscripts(db, kStoredTranscripts, dictationText);
        return std::make_unique<TranscriptStore>(file);
    }();
    return *store;
}

void BM_SaveTranscript(benchmark::State& state) {
    static TranscriptStore store(runFolder().path() / "saves.db");
    std::mt19937 random(7);
    for (auto _ : state) {
        TranscriptRecord record{Uuid::random(),
                                std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()),
                                dictationText(random), 3.2, "Editor", "en"};
        store.save(std::move(record)).get();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveTranscript)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchRecent200Of100k(benchmark::State& state) {
    TranscriptStore& store = largeStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.fetchRecent(200, 0).get());
}
BENCHMARK(BM_FetchRecent200Of100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchOf100k(benchmark::State& state) {
    TranscriptStore& store = largeStore();
    std::size_t found = 0;
    for (auto _ : state) found = store.search("budget").get().size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchOf100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchNothingOf100k(benchmark::State& state) {
    TranscriptStore& store = largeStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.search("no such words").get());
}
BENCHMARK(BM_SearchNothingOf100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velory
