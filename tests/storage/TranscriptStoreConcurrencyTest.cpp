// ctest-labels: concurrency
#include "VeloryCore/storage/TranscriptStore.h"

#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace velory
