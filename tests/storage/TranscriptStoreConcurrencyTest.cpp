// ctest-labels: concurrency
#include "VeloryCore/storage/TranscriptStore.h"

#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;

TEST(TranscriptStoreConcurrency, CallsFromManyThreadsAllLandAndEachThreadsCallsKeepTheirOrder) {
    test::TempDir dir;
    ManualClock clock;
    TranscriptStore store(dir / "t.db", clock);
    constexpr int kThreads = 6;
    constexpr int kRounds = 25;

    std::latch start(kThreads);
    std::vector<std::vector<TranscriptRecord>> written(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::vector<std::future<void>> pending;
            for (int i = 0; i < kRounds; ++i) {
                // Three writes of one record in a row, none awaited: only submission order
                // leaves the last text standing.
                TranscriptRecord record = test::transcript("draft", test::utc(1s * (t * kRounds + i)));
                pending.push_back(store.save(record));
                record.text = "edited";
                pending.push_back(store.save(record));
                record.text = "thread " + std::to_string(t) + " round " + std::to_string(i);
                pending.push_back(store.save(record));
                pending.push_back(store.recordUsage(0.5));
                written[t].push_back(record);
                // Reads interleave with other threads' writes.
                if (i % 5 == 0) { EXPECT_FALSE(store.fetchRecent(10, 0).get().empty()); }
            }
            for (auto& future : pending) future.get();
        });
    }
    threads.clear();  // joins

    std::vector<TranscriptRecord> expected;
    for (const auto& records : written) expected.insert(expected.end(), records.begin(), records.end());
    std::ranges::sort(expected, std::greater<>{}, &TranscriptRecord::timestamp);
    EXPECT_EQ(store.fetchRecent(-1, 0).get(), expected);
    // Every increment counted: no read-then-write of the usage row was lost.
    const auto usage = store.fetchUsage(1).get();
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].count, kThreads * kRounds);
    EXPECT_DOUBLE_EQ(usage[0].totalSeconds, 0.5 * kThreads * kRounds);
}

// Whether a new read of the file can begin: not while a writer holds SQLite's pending lock,
// which it takes when it commits and keeps while it waits for the readers to end.
bool readCanBegin(const std::filesystem::path& file) {
    SQLite::Database probe(file.string(), SQLite::OPEN_READONLY);
    try {
        probe.exec("BEGIN");
        SQLite::Statement(probe, "SELECT COUNT(*) FROM \"meeting_sessions\"").executeStep();
        probe.exec("COMMIT");
        return true;
    } catch (const SQLite::Exception& error) {
        if (error.getErrorCode() != SQLITE_BUSY) throw;
        return false;
    }
}

// Another program reading the file (a backup, the user's own sqlite3) holds a shared lock
// while it reads. A meeting saved at that moment waits for the read to end: failing at once
// would lose the meeting.
TEST(TranscriptStoreConcurrency, ASaveWaitsForAnotherProgramsReadToEnd) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "t.db";
    ManualClock clock;
    TranscriptStore store(file, clock);
    store.saveSession(test::session()).get();

    SQLite::Database reader(file.string(), SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    SQLite::Statement reading(reader, "SELECT \"id\" FROM \"meeting_sessions\"");
    ASSERT_TRUE(reading.executeStep());  // holds the shared lock until the read ends

    const MeetingSession meeting = test::session("meeting", test::utc(1h));
    std::future<void> saved = store.saveSession(meeting, {test::segment(meeting, 0, "kept")});
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (saved.wait_for(10ms) != std::future_status::ready && readCanBegin(file))
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the save neither ended nor came to commit";
    if (saved.wait_for(0s) == std::future_status::ready) {
        ADD_FAILURE() << "the save ended while the other program still read";
        EXPECT_NO_THROW(saved.get());
        return;
    }
    reading.reset();
    reader.exec("COMMIT");
    EXPECT_NO_THROW(saved.get());
    EXPECT_EQ(store.fetchSegments(meeting.id).get().size(), 1u);
}

}  // namespace
}  // namespace velory
