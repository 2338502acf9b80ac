#include "velory/settings/UsageStatistics.h"

#include "VeloryCore/support/Clock.h"
#include "velory/app/Translations.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace velory::app {

UsageFigures todayUsage(const std::vector<UsageRecord>& records, const Clock& clock) {
    const std::string today = UsageRecord::todayKey(clock);
    for (const UsageRecord& record : records)
        if (record.date == today) return {record.count, record.totalSeconds};
    return {};
}

UsageFigures usageTotals(const std::vector<UsageRecord>& records, const Clock& clock, int dayOffset) {
    const std::string start = UsageRecord::dayKey(clock.wallNow(), dayOffset);
    UsageFigures totals;
    // Day keys have a fixed width, so their text order is the order of the days.
    for (const UsageRecord& record : records) {
        if (record.date < start) continue;
        totals.count += record.count;
        totals.seconds += record.totalSeconds;
    }
    return totals;
}

QString formatDuration(double seconds) {
    if (!(seconds >= 0)) seconds = 0;  // NaN too
    if (seconds < 60) {
        char text[16];
        std::snprintf(text, sizeof text, "%.0fs", seconds);
        return QString::fromLatin1(text);
    }
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t whole = seconds >= static_cast<double>(largest)
                                   ? largest
                                   : static_cast<std::int64_t>(std::trunc(seconds));
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString usageValueText(const UsageFigures& figures) {
    // The count in the language's plural form ("%n" has no locale digits or grouping).
    QString text = qtTrId("general.stats_value %d%@", pluralCount(figures.count));
    text.replace(QStringLiteral("%@"), formatDuration(figures.seconds));
    return text;
}

}  // namespace velory::app
