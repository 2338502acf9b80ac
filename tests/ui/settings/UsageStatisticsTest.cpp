// ctest-qt-platform: offscreen
// The usage rows of the General tab: the day windows over rows in a real database file,
// dated from the manual clock's today in two time zones and across a daylight-saving
// change; the duration text; and zeros without a store or after a failed fetch.
#include "velory/settings/UsageStatistics.h"

#include "velory/settings/GeneralSettingsView.h"
#include "tests/fixtures/LocalTimeZone.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velory::app {
namespace {

using namespace std::chrono;
using test::SettingsRig;

using velory::test::LocalTimeZone;

// Shows the General tab and waits for the load its appearance started.
struct UsageView {
    explicit UsageView(SettingsRig& rig) : view(rig.state(), rig.opener) {
        view.show();
        test::processEventsUntil([&] { return view.usageLoads() == 1; });
    }
    std::vector<QString> values() const {
        std::vector<QString> texts;
        for (const TokenLabel* label : view.usageValues()) texts.push_back(label->text());
        return texts;
    }
    GeneralSettingsView view;
};

TEST(UsageStatistics, FormatDuration) {
    const std::vector<std::pair<double, const char*>> cases{
        {0, "0s"},          {42.4, "42s"},           {59.7, "60s"},     {60, "1m 0s"},
        {125.9, "2m 5s"},   {3599.9, "59m 59s"},     {7200, "120m 0s"}, {std::nan(""), "0s"},
        {-3, "0s"},         {1e300, "153722867280912930m 7s"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatDuration(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(UsageStatistics, TheValueTakesTheLanguagesPluralFormWithoutALocale) {
    struct Case {
        QLocale::Language language;
        UsageFigures figures;
        const char* expected;
    };
    const std::vector<Case> cases{
        {QLocale::English, {1, 4.2}, "1 time · 4s"},
        {QLocale::English, {0, 0}, "0 times · 0s"},
        {QLocale::English, {2, 75}, "2 times · 1m 15s"},
        {QLocale::English, {12345, 125.9}, "12345 times · 2m 5s"},  // no digit grouping
        {QLocale::Japanese, {1, 4.2}, "1 回 · 4s"},
        {QLocale::Japanese, {12345, 125.9}, "12345 回 · 2m 5s"},
    };
    for (const Case& c : cases) {
        test::ScopedLanguage language(c.language);
        EXPECT_EQ(usageValueText(c.figures), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST(UsageStatistics, DayWindowsOverStoredRowsInTwoTimeZones) {
    for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        LocalTimeZone local(zone);
        SettingsRig rig;
        rig.start();
        const std::vector<UsageRecord> rows{
            {rig.dayKey(1), 1, 1.5},     // after today: the clock was set back
            {rig.dayKey(0), 2, 20.25},   // today
            {rig.dayKey(-6), 4, 40.5},   // the 7-day row's first day
            {rig.dayKey(-7), 8, 80.0},   // only in the 30-day row
            {rig.dayKey(-29), 16, 160},  // the 30-day row's first day
        };
        rig.writeUsage(rows);
        rig.writeUsage({{rig.dayKey(-30), 32, 320}});  // outside what is loaded

        UsageView usage(rig);
        const std::vector<UsageRecord>& loaded = usage.view.usageStats();
        ASSERT_EQ(loaded.size(), rows.size());
        const Clock& clock = *rig.app.services.clock;
        EXPECT_EQ(todayUsage(loaded, clock), (UsageFigures{2, 20.25}));
        EXPECT_EQ(usageTotals(loaded, clock, -6), (UsageFigures{1 + 2 + 4, 1.5 + 20.25 + 40.5}));
        const UsageFigures month = usageTotals(loaded, clock, -29);
        UsageFigures all;
        for (const UsageRecord& record : loaded) {
            all.count += record.count;
            all.seconds += record.totalSeconds;
        }
        EXPECT_EQ(month, all) << "the 30-day row is every loaded row";
        EXPECT_EQ(month.count, 31);
        EXPECT_EQ(usage.values(), (std::vector<QString>{usageValueText({2, 20.25}), usageValueText({7, 62.25}),
                                                        usageValueText(month)}));
    }
}

TEST(UsageStatistics, TheSevenDayWindowAcrossTheSpringChangeCountsCalendarDays) {
    LocalTimeZone local("America/Los_Angeles");
    SettingsRig rig;
    // 00:30 on 12 March 2024 in Los Angeles (PDT), two days after clocks went forward:
    // six 24-hour days back is 23:30 on 5 March, but the window starts on 6 March.
    const auto target = sys_days{2024y / March / 12} + 7h + 30min;
    rig.app.clock().advance(duration_cast<Clock::Duration>(target - rig.app.clock().wallNow()));
    rig.start();
    ASSERT_EQ(rig.dayKey(0), "2024-03-12");
    ASSERT_EQ(rig.dayKey(-6), "2024-03-06");
    rig.writeUsage({{"2024-03-12", 1, 10}, {"2024-03-06", 2, 20}, {"2024-03-05", 4, 40}});
    UsageView usage(rig);
    EXPECT_EQ(usageTotals(usage.view.usageStats(), *rig.app.services.clock, -6), (UsageFigures{3, 30}));
}

TEST(UsageStatistics, ZerosWithoutAStoreAndAfterAFailedFetch) {
    test::ScopedLanguage english(QLocale::English);
    const QString zero = usageValueText({0, 0});
    EXPECT_EQ(formatDuration(0), QStringLiteral("0s"));
    {
        SettingsRig rig;
        rig.app.services.openTranscriptStore = [](Clock&) -> std::unique_ptr<TranscriptStore> {
            throw std::runtime_error("the database could not be opened");
        };
        rig.start();
        ASSERT_EQ(rig.state().transcriptStore(), nullptr);
        UsageView usage(rig);
        EXPECT_TRUE(usage.view.usageStats().empty());
        EXPECT_EQ(usage.values(), (std::vector<QString>{zero, zero, zero}));
    }
    {
        SettingsRig rig;
        rig.start();
        rig.writeUsage({{rig.dayKey(0), 3, 30}});
        SQLite::Database database((rig.app.folder() / "data" / "velory" / "transcripts.db").string(),
                                  SQLite::OPEN_READWRITE);
        database.exec("DROP TABLE usage_stats");
        UsageView usage(rig);
        EXPECT_TRUE(usage.view.usageStats().empty());
        EXPECT_EQ(usage.values(), (std::vector<QString>{zero, zero, zero}));
    }
}

TEST(UsageStatistics, EachAppearanceLoadsAgain) {
    SettingsRig rig;
    rig.start();
    UsageView usage(rig);
    EXPECT_TRUE(usage.view.usageStats().empty());
    rig.writeUsage({{rig.dayKey(0), 5, 50}});
    usage.view.hide();
    usage.view.show();
    test::processEventsUntil([&] { return usage.view.usageLoads() == 2; });
    EXPECT_EQ(todayUsage(usage.view.usageStats(), *rig.app.services.clock), (UsageFigures{5, 50}));
}

}  // namespace
}  // namespace velory::app
