// The figures of the General tab's usage rows: today, the last 7 days and the last 30 days,
// summed from the daily usage records that the transcript store keeps, and the text of a
// row's value. Days are calendar days in the local time zone (a day across a daylight-saving
// change is 23 or 25 hours), taken from the clock so tests fix "today".
//
// Pure functions over their arguments; the texts need the GUI thread's translator.
#pragma once

#include "VeloryCore/storage/UsageRecord.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velory {
class Clock;
}

namespace velory::app {

struct UsageFigures {
    std::int64_t count = 0;
    double seconds = 0;

    bool operator==(const UsageFigures&) const = default;
};

// The first record dated today, or zeros.
UsageFigures todayUsage(const std::vector<UsageRecord>& records, const Clock& clock);
// Every record dated on or after the day `dayOffset` days from today (−6: the last 7 days),
// with no upper bound; the seconds are added in list order.
UsageFigures usageTotals(const std::vector<UsageRecord>& records, const Clock& clock, int dayOffset);

// Under 60 s: "%.0fs" (59.7 gives "60s"); from 60 s on the whole seconds as "<m>m <s>s",
// with no hour unit. A value that is not a number, negative, or beyond the integer range is
// shown as 0s or the largest whole number of seconds.
QString formatDuration(double seconds);
// "general.stats_value %d%@" filled with the count and formatDuration, without a locale.
QString usageValueText(const UsageFigures& figures);

}  // namespace velory::app
