// UsageRecord: one row of "usage_stats", the dictations and recorded seconds of one local
// calendar day, identified by its day key. Also the one maker of day keys: "yyyy-MM-dd" of
// the local calendar date, Gregorian and ASCII whatever the user's region. Day keys use the
// time zone in force in the C library (TZ, or /etc/localtime); a process that changes TZ
// calls tzset() to make them follow. All static members may be called from any thread.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velory {

struct UsageRecord {
    static constexpr std::string_view tableName = "usage_stats";
    static constexpr std::array<std::string_view, 3> columns{"date", "count", "totalSeconds"};

    std::string date;  // the day key
    std::int64_t count = 0;
    double totalSeconds = 0;

    bool operator==(const UsageRecord&) const = default;

    static std::string dayKey(std::chrono::system_clock::time_point instant);
    static std::string todayKey(const Clock& clock = Clock::system());
    // The day key `days` calendar days after (or before, when negative) the local date of
    // `instant`.
    static std::string dayKey(std::chrono::system_clock::time_point instant, std::int64_t daysAfter);
};

}  // namespace velory
