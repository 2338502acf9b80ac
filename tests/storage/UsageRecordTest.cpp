#include "VeloryCore/storage/UsageRecord.h"

#include "VeloryCore/storage/DatabaseQueue.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "tests/fixtures/LocalTimeZone.h"
#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <future>
#include <limits>
#include <memory>
#include <optional>

namespace velory {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

using velory::test::LocalTimeZone;

system_clock::time_point at(year_month_day date, system_clock::duration timeOfDayUtc) {
    return system_clock::time_point{sys_days{date}} + timeOfDayUtc;
}

TEST(UsageRecord, DayKeysAreTheLocalDateAroundMidnight) {
    struct Case {
        const char* zone;
        system_clock::time_point instant;
        const char* key;
    };
    const std::vector<Case> cases{
        // Tokyo is UTC+9 all year: its midnight is 15:00 UTC the day before.
        {"Asia/Tokyo", at(2025y / March / 1, 0h + 5min + 3s + 500ms), "2025-03-01"},
        {"Asia/Tokyo", at(2025y / February / 28, 14h + 59min + 59s), "2025-02-28"},
        {"Asia/Tokyo", at(2025y / February / 28, 15h), "2025-03-01"},
        {"Asia/Tokyo", at(2024y / December / 31, 15h), "2025-01-01"},
        // Los Angeles: midnight is 08:00 UTC in winter and 07:00 UTC in summer.
        {"America/Los_Angeles", at(2025y / March / 9, 7h + 59min + 59s), "2025-03-08"},
        {"America/Los_Angeles", at(2025y / March / 9, 8h), "2025-03-09"},
        {"America/Los_Angeles", at(2025y / July / 4, 6h + 59min + 59s + 999ms), "2025-07-03"},
        {"America/Los_Angeles", at(2025y / July / 4, 7h), "2025-07-04"},
        // Half a second before the epoch belongs to the day before it.
        {"UTC", at(1970y / January / 1, -500ms), "1969-12-31"},
        {"America/Los_Angeles", at(1900y / January / 1, 12h), "1900-01-01"},
    };
    for (const Case& c : cases) {
        LocalTimeZone zone(c.zone);
        EXPECT_EQ(UsageRecord::dayKey(c.instant), c.key) << c.zone << " " << c.key;
    }
}

TEST(UsageRecord, DaysAreCountedOnTheCalendarAcrossDaylightSavingChanges) {
    LocalTimeZone zone("America/Los_Angeles");
    // 00:30 on 10 March 2025, the day after clocks went forward: 24 hours earlier is still
    // 8 March on the wall clock, one calendar day earlier is 9 March.
    const auto justAfterMidnight = at(2025y / March / 10, 7h + 30min);
    EXPECT_EQ(UsageRecord::dayKey(justAfterMidnight, 0), "2025-03-10");
    EXPECT_EQ(UsageRecord::dayKey(justAfterMidnight, -1), "2025-03-09");
    EXPECT_EQ(UsageRecord::dayKey(justAfterMidnight, -10), "2025-02-28");
    EXPECT_EQ(UsageRecord::dayKey(justAfterMidnight, 300), "2026-01-04");
}

class UsageStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // 23:59:59 on 1 March 2025 in Tokyo.
    ManualClock clock{at(2025y / March / 1, 14h + 59min + 59s)};
    std::unique_ptr<DatabaseQueue> queue = std::make_unique<DatabaseQueue>(dir / "t.db");
    DatabaseQueue& worker = *queue;  // lets a test hold the store's worker
    TranscriptStore store{std::move(queue), clock};
};

TEST_F(UsageStoreTest, TheMomentOfTheCallDecidesTheDayAndTotalsAddUp) {
    LocalTimeZone zone("Asia/Tokyo");
    store.recordUsage(2.5).get();
    store.recordUsage(1.25).get();
    clock.advance(1s);  // midnight in Tokyo
    // The worker is held, so the call runs only after the clock has moved on a day: the
    // day must be the one of the call.
    std::promise<void> release;
    auto held = worker.submit([gate = release.get_future().share()](SQLite::Database&) { gate.wait(); });
    auto lateCall = store.recordUsage(4.0);
    clock.advance(24h);
    release.set_value();
    held.get();
    lateCall.get();

    EXPECT_EQ(store.fetchUsage(30).get(), (std::vector<UsageRecord>{{"2025-03-02", 1, 4.0}, {"2025-03-01", 2, 3.75}}));
    EXPECT_EQ(UsageRecord::todayKey(clock), "2025-03-03");
    EXPECT_EQ(store.fetchUsage(1).get(), std::vector<UsageRecord>{});
    EXPECT_EQ(store.fetchUsage(2).get(), (std::vector<UsageRecord>{{"2025-03-02", 1, 4.0}}));
}

TEST_F(UsageStoreTest, FetchUsageStartsDaysBackAndKeepsFutureRowsFirst) {
    LocalTimeZone zone("America/Los_Angeles");
    clock.advance(at(2025y / March / 10, 7h + 30min) - clock.wallNow());  // 00:30 after the spring change
    {
        SQLite::Database db((dir / "t.db").string(), SQLite::OPEN_READWRITE);
        db.exec(R"(INSERT INTO "usage_stats" VALUES ('2025-03-10', 1, 1.0), ('2025-03-09', 1, 1.0),
                   ('2025-03-08', 1, 1.0), ('2025-01-29', 1, 1.0), ('2025-03-12', 1, 1.0))");
    }
    auto dates = [](const std::vector<UsageRecord>& records) {
        std::vector<std::string> result;
        for (const auto& r : records) result.push_back(r.date);
        return result;
    };
    EXPECT_EQ(dates(store.fetchUsage(1).get()), (std::vector<std::string>{"2025-03-12", "2025-03-10"}));
    EXPECT_EQ(dates(store.fetchUsage(2).get()), (std::vector<std::string>{"2025-03-12", "2025-03-10", "2025-03-09"}));
    EXPECT_EQ(dates(store.fetchUsage(30).get()),
              (std::vector<std::string>{"2025-03-12", "2025-03-10", "2025-03-09", "2025-03-08"}));
}

TEST_F(UsageStoreTest, NegativeAndNonFiniteSecondsCountTheDictationButAddNoTime) {
    LocalTimeZone zone("Asia/Tokyo");
    store.recordUsage(10.0).get();
    for (double bad : {-5.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        store.recordUsage(bad).get();
    }
    store.recordUsage(0.0).get();
    EXPECT_EQ(store.fetchUsage(1).get(), (std::vector<UsageRecord>{{"2025-03-01", 6, 10.0}}));
}

}  // namespace
}  // namespace velory
