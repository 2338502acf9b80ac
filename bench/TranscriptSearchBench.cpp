// Transcript search over 100,000 stored transcripts, the trigram index side by side with the
// plain LIKE statement the store ran before it (on a second connection to the same file):
// English and Japanese words of three or more characters matching up to 1 % of the rows,
// the 1- and 2-character queries that still scan, a word every transcript holds; and the
// costs the index adds: delete-all, and the seventh migration indexing a full file.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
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

// 15 to 40 words; every text says "memo"; one in about a hundred mentions the budget in
// English ("budget") and another one in a hundred in Japanese ("予算案").
std::string dictationText(std::mt19937& random) {
    static const char* words[] = {"please", "send",  "the",     "report",   "to",    "team",   "tomorrow",
                                  "meeting", "notes", "about",  "launch",   "plan",  "and",    "review",
                                  "会議",    "資料",  "customer", "issue",    "fixed", "deploy", "morning",
                                  "確認",    "お願い", "します",  "来週",     "打ち合わせ"};
    std::uniform_int_distribution<int> count(15, 40), pick(0, std::size(words) - 1), hundred(0, 99);
    std::string text = "memo ";
    for (int i = count(random); i > 0; --i) text += std::string(words[pick(random)]) + ' ';
    const int rare = hundred(random);
    if (rare == 0) text += "budget 50% approved";
    if (rare == 1) text += "予算案を承認";
    return text;
}

// Takes the index and its triggers out of a migrated file.
void dropIndex(const std::filesystem::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    for (const char* trigger : {"transcripts_search_after_insert", "transcripts_search_after_delete",
                                "transcripts_search_after_update"})
        db.exec(std::string(R"(DROP TRIGGER ")") + trigger + '"');
    db.exec(R"(DROP TABLE "transcripts_search")");
}

void fill(const std::filesystem::path& file, int rows) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    bench::bulkInsertTranscripts(db, rows, dictationText);
}

std::filesystem::path largeFile() {
    static const std::filesystem::path file = [] {
        const auto made = runFolder().path() / "large.db";
        { TranscriptStore migrate(made); }
        fill(made, kStoredTranscripts);
        return made;
    }();
    return file;
}

TranscriptStore& largeStore() {
    static TranscriptStore store(largeFile());
    return store;
}

// The statement search ran before the index, on its own connection to the same file.
std::size_t plainSearch(const std::string& query) {
    static SQLite::Database db(largeFile().string(), SQLite::OPEN_READONLY);
    std::string pattern = "%";
    for (const char c : query) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    SQLite::Statement statement(db, R"(SELECT "id", "timestamp", "text", "durationSeconds", "sourceApp", "languageCode" )"
                                    R"(FROM "transcripts" WHERE "text" LIKE ? ESCAPE '\' ORDER BY "timestamp" DESC)");
    statement.bind(1, pattern);
    std::size_t found = 0;
    while (statement.executeStep()) {
        benchmark::DoNotOptimize(statement.getColumn(2).getText());
        ++found;
    }
    return found;
}

const char* const kQueries[] = {"budget", "予算案", "b", "予算", "memo"};

void BM_Search(benchmark::State& state) {
    const std::string query = kQueries[state.range(0)];
    TranscriptStore& store = largeStore();
    std::size_t found = 0;
    for (auto _ : state) found = store.search(query).get().size();
    state.SetLabel(query);
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Search)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchPlainStatement(benchmark::State& state) {
    const std::string query = kQueries[state.range(0)];
    largeStore();
    std::size_t found = 0;
    for (auto _ : state) found = plainSearch(query);
    state.SetLabel(query);
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchPlainStatement)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Delete-all of 100,000 transcripts with the index (the store) and without (a file whose
// index was never made, the rows deleted by the same statement).
void BM_DeleteAll(benchmark::State& state) {
    const bool indexed = state.range(0) == 1;
    const auto file = runFolder().path() / (indexed ? "delete-indexed.db" : "delete-plain.db");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        { TranscriptStore migrate(file); }
        if (!indexed) dropIndex(file);
        fill(file, kStoredTranscripts);
        auto store = std::make_unique<TranscriptStore>(file);
        state.ResumeTiming();
        if (indexed) {
            store->deleteAll().get();
        } else {
            SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
            db.exec(R"(DELETE FROM "transcripts")");
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetLabel(indexed ? "with the index" : "without");
}
BENCHMARK(BM_DeleteAll)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a file of 100,000 transcripts left at the sixth step: the seventh indexes them.
void BM_SeventhMigrationOnAFullFile(benchmark::State& state) {
    const auto file = runFolder().path() / "upgrade.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        { TranscriptStore migrate(file); }
        dropIndex(file);
        SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
            .exec(R"(DELETE FROM "schema_migrations" WHERE "identifier" = 'v7_createTranscriptSearchIndex')");
        fill(file, kStoredTranscripts);
        state.ResumeTiming();
        TranscriptStore upgraded(file);
        benchmark::DoNotOptimize(&upgraded);
    }
}
BENCHMARK(BM_SeventhMigrationOnAFullFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velory
