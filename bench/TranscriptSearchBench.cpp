// Transcript search and delete-all over a file of stored transcripts (100,000 by default;
// VELORY_BENCH_TRANSCRIPTS=1000000 for the large size), each figure beside the plain LIKE
// statement on a second connection to the same file:
// - BM_FirstPage: the first page of 200 hits as the history window reads it, for queries of
//   1, 2 and 3+ characters in English and Japanese, rare ones (1 % of the rows), common
//   ones, one every transcript holds and ones nothing holds. Beside it, the counters
//   plainLikeMs (the plain statement reading every hit) and allHitsMs (the search as the
//   window ran it before pages: every hit, through the trigram index from three characters
//   on, by the plain statement below that), and cpuMs, the processor time a page took.
// - BM_DeleteAll: the store's delete-all (both indexes, on a file that gives freed pages
//   back), delete-all as it was before that (both indexes, each freed page overwritten) and
//   before the gram index (the trigram index alone), and the plain statement on a file
//   without indexes, each on a fresh copy of the same rows. The files of the earlier ways
//   and the plain one keep their freed pages, as files were made until then.
// - BM_SaveIntoTheFile: a durable save of one more transcript into a file that keeps freed
//   pages and into the same file giving them back: what giving them back costs a save.
// - BM_ConvertingAFileOfTheLastRelease: opening a file that keeps its freed pages, which the
//   store rewrites once to give them back.
// - BM_EighthMigrationOnAFullFile: opening a file left at the seventh step (converted too).
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
#include "bench/RunFolder.h"
#include "bench/TranscriptBulkFill.h"

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Uuid.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velory {
namespace {

using bench::runFolder;

int storedTranscripts() {
    static const int count = [] {
        const char* set = std::getenv("VELORY_BENCH_TRANSCRIPTS");
        return set && std::atoi(set) > 0 ? std::atoi(set) : 100'000;
    }();
    return count;
}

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

void dropTriggersAndTable(SQLite::Database& db, const char* table) {
    for (const char* event : {"insert", "delete", "update"})
        db.exec(std::string("DROP TRIGGER \"") + table + "_after_" + event + '"');
    db.exec(std::string("DROP TABLE \"") + table + '"');
}

std::filesystem::path largeFile() {
    static const std::filesystem::path file = [] {
        const auto made = runFolder().path() / "large.db";
        { TranscriptStore migrate(made); }
        SQLite::Database db(made.string(), SQLite::OPEN_READWRITE);
        // Setting up, not measured: a large cache and no journal or syncs on this connection,
        // or a million rows and their indexes take the better part of an hour here.
        db.exec("PRAGMA cache_size = -1048576");
        db.exec("PRAGMA journal_mode = OFF");
        db.exec("PRAGMA synchronous = OFF");
        bench::bulkInsertTranscripts(db, storedTranscripts(), dictationText);
        return made;
    }();
    return file;
}

TranscriptStore& largeStore() {
    static TranscriptStore store(largeFile());
    return store;
}

std::string likePattern(const std::string& query) {
    std::string pattern = "%";
    for (const char c : query) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Every hit, as a list the window showed whole: the plain statement, or the search before
// pages (the trigram index narrowing queries of three characters or more).
std::size_t readAllHits(const std::string& query, bool throughTrigrams) {
    static SQLite::Database db(largeFile().string(), SQLite::OPEN_READONLY);
    const bool narrowed = throughTrigrams && codePoints(query) >= 3;
    std::string sql = R"(SELECT "id", "timestamp", "text", "durationSeconds", "sourceApp", "languageCode" FROM "transcripts" WHERE )";
    if (narrowed) sql += R"(rowid IN (SELECT rowid FROM "transcripts_search" WHERE "transcripts_search" MATCH ?) AND )";
    sql += R"("text" LIKE ? ESCAPE '\' ORDER BY "timestamp" DESC)";
    SQLite::Statement statement(db, sql);
    int index = 1;
    if (narrowed) statement.bind(index++, '"' + query + '"');
    statement.bind(index, likePattern(query));
    std::size_t found = 0;
    while (statement.executeStep()) {
        benchmark::DoNotOptimize(statement.getColumn(2).getText());
        ++found;
    }
    return found;
}

double medianMs(const std::function<void()>& run) {
    const int runs = storedTranscripts() > 200'000 ? 1 : 3;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Query {
    const char* text;
    const char* kind;
};
const Query kQueries[] = {
    {"budget", "3+ Latin, 1 %"},  {"予算案", "3+ Japanese, 1 %"}, {"memo", "3+ every row"},
    {"zebra", "3+ no hit"},       {"b", "1 Latin, common"},       {"q", "1 Latin, no hit"},
    {"会", "1 Japanese, common"}, {"ぬ", "1 Japanese, no hit"},   {"to", "2 Latin, common"},
    {"予算", "2 Japanese, 1 %"},  {"xq", "2 Latin, no hit"},
};

void BM_FirstPage(benchmark::State& state) {
    const Query& query = kQueries[state.range(0)];
    TranscriptStore& store = largeStore();
    std::size_t shown = 0;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) shown = store.searchPage(query.text, 200, std::nullopt).get().records.size();
    // The store's worker does the work while this thread waits: the process's processor time
    // per page, which a busy machine stretches less than the page's wall time.
    state.counters["cpuMs"] = (processCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    std::size_t hits = 0;
    state.counters["plainLikeMs"] = medianMs([&] { hits = readAllHits(query.text, false); });
    state.counters["allHitsMs"] = medianMs([&] { readAllHits(query.text, true); });
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["shown"] = static_cast<double>(shown);
    state.SetLabel(std::string(query.text) + " (" + query.kind + ")");
}
BENCHMARK(BM_FirstPage)->DenseRange(0, std::size(kQueries) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Makes the file at `file` keep its freed pages, as files were made before the store had
// them given back. Setting up, not measured.
void keepFreedPages(SQLite::Database& db) {
    db.exec("PRAGMA auto_vacuum = NONE");
    db.exec("VACUUM");
}

// The large file as the last release left it: the same rows and indexes, freed pages kept.
std::filesystem::path lastReleaseFile() {
    static const std::filesystem::path file = [] {
        const auto made = runFolder().path() / "last-release.db";
        std::filesystem::copy_file(largeFile(), made);
        SQLite::Database db(made.string(), SQLite::OPEN_READWRITE);
        keepFreedPages(db);
        return made;
    }();
    return file;
}

// Copies of the large file: as it is, as the last release left it, with the trigram index
// alone (the file before the eighth step), and without indexes.
enum class DeleteVariant { store, bothIndexesBefore, trigramsAlone, plain };

std::filesystem::path deleteTemplate(DeleteVariant variant) {
    if (variant == DeleteVariant::store) return largeFile();
    if (variant == DeleteVariant::bothIndexesBefore) return lastReleaseFile();
    static std::filesystem::path made[2];
    auto& file = made[variant == DeleteVariant::plain];
    if (file.empty()) {
        file = runFolder().path() / (variant == DeleteVariant::plain ? "plain.db" : "trigrams.db");
        std::filesystem::copy_file(largeFile(), file);
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        dropTriggersAndTable(db, "transcripts_grams");
        if (variant == DeleteVariant::plain) dropTriggersAndTable(db, "transcripts_search");
        keepFreedPages(db);
    }
    return file;
}

// Delete-all as the store ran it before files gave freed pages back: with the indexes
// `indexes` names, every freed page overwritten as the connection's build says.
void deleteAllOverwriting(SQLite::Database& db, std::initializer_list<const char*> indexes) {
    SQLite::Transaction transaction(db);
    std::vector<std::string> triggers;
    for (const char* index : indexes) {
        const std::string trigger = std::string(index) + "_after_delete";
        triggers.push_back(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = '" + trigger + "'").getString());
        db.exec("DROP TRIGGER \"" + trigger + '"');
    }
    db.exec(R"(DELETE FROM "transcripts")");
    for (const char* index : indexes)
        db.exec(std::string("INSERT INTO \"") + index + "\"(\"" + index + "\") VALUES ('delete-all')");
    for (const std::string& trigger : triggers) db.exec(trigger);
    transaction.commit();
}

void BM_DeleteAll(benchmark::State& state) {
    const auto variant = static_cast<DeleteVariant>(state.range(0));
    const auto work = runFolder().path() / "delete.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(work);
        std::filesystem::copy_file(deleteTemplate(variant), work);
        std::unique_ptr<TranscriptStore> store;
        std::unique_ptr<SQLite::Database> db;
        if (variant == DeleteVariant::store) {
            store = std::make_unique<TranscriptStore>(work);
        } else {
            db = std::make_unique<SQLite::Database>(work.string(), SQLite::OPEN_READWRITE);
            db->exec("SELECT count(*) FROM sqlite_master");
        }
        state.ResumeTiming();
        switch (variant) {
        case DeleteVariant::store: store->deleteAll().get(); break;
        case DeleteVariant::bothIndexesBefore: deleteAllOverwriting(*db, {"transcripts_search", "transcripts_grams"}); break;
        case DeleteVariant::trigramsAlone: deleteAllOverwriting(*db, {"transcripts_search"}); break;
        case DeleteVariant::plain: db->exec(R"(DELETE FROM "transcripts")"); break;
        }
        state.PauseTiming();
        store.reset();
        db.reset();
        state.ResumeTiming();
    }
    static const char* const labels[] = {"store, both indexes, freed pages given back",
                                          "before: both indexes, freed pages overwritten",
                                          "before: trigram index alone", "plain statement, no index"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_DeleteAll)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One more transcript saved as the store saves it (the row and both indexes, one durable
// transaction), into a copy of the large file that keeps freed pages (0, auto_vacuum NONE, as
// the last release made files) and one that gives them back at every commit (1, FULL, as
// the store makes them now): what giving them back costs a save.
std::filesystem::path fileInAutoVacuumMode(int mode) {
    static std::filesystem::path made[2];
    auto& file = made[mode];
    if (file.empty()) {
        file = runFolder().path() / ("auto-vacuum-" + std::to_string(mode) + ".db");
        std::filesystem::copy_file(lastReleaseFile(), file);
        if (mode != 0) {
            SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA auto_vacuum = FULL");
            db.exec("VACUUM");
        }
    }
    return file;
}

void BM_SaveIntoTheFile(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto file = runFolder().path() / "saves.db";
    std::filesystem::remove(file);
    std::filesystem::copy_file(fileInAutoVacuumMode(mode), file);
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(db, R"(INSERT INTO "transcripts" VALUES (?, ?, ?, 4.5, 'Editor', 'en'))");
    std::mt19937 random(11);
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        const Uuid id = Uuid::random();
        SQLite::Transaction transaction(db);
        insert.reset();
        insert.bind(1, id.bytes().data(), 16);
        insert.bind(2, instantText(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now())));
        insert.bind(3, dictationText(random));
        insert.exec();
        transaction.commit();
    }
    state.counters["cpuMs"] = (processCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    static const char* const labels[] = {"auto_vacuum NONE (last release)", "auto_vacuum FULL (now)"};
    state.SetLabel(labels[mode]);
}
BENCHMARK(BM_SaveIntoTheFile)->DenseRange(0, 1)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the large file as the last release left it: the store rewrites it once.
void BM_ConvertingAFileOfTheLastRelease(benchmark::State& state) {
    const auto file = runFolder().path() / "convert.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        std::filesystem::copy_file(lastReleaseFile(), file);
        state.ResumeTiming();
        TranscriptStore converted(file);
        benchmark::DoNotOptimize(&converted);
    }
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_ConvertingAFileOfTheLastRelease)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a file left at the seventh step: the eighth indexes its rows' characters, and the
// file is rewritten to give freed pages back.
void BM_EighthMigrationOnAFullFile(benchmark::State& state) {
    const auto file = runFolder().path() / "upgrade.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        std::filesystem::copy_file(deleteTemplate(DeleteVariant::trigramsAlone), file);
        SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
            .exec(R"(DELETE FROM "schema_migrations" WHERE "identifier" = 'v8_createTranscriptGramIndex')");
        state.ResumeTiming();
        TranscriptStore upgraded(file);
        benchmark::DoNotOptimize(&upgraded);
    }
}
BENCHMARK(BM_EighthMigrationOnAFullFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velory
