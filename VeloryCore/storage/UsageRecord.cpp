#include "VeloryCore/storage/UsageRecord.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace velory {
namespace {

std::chrono::year_month_day localDate(std::chrono::system_clock::time_point instant) {
    // floor, not to_time_t: an instant before 1970 with a fraction belongs to the earlier second.
    const std::time_t seconds =
        std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) throw std::out_of_range("instant outside the local calendar");
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string keyText(std::chrono::year_month_day date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

}  // namespace

std::string UsageRecord::dayKey(std::chrono::system_clock::time_point instant) {
    return keyText(localDate(instant));
}

std::string UsageRecord::dayKey(std::chrono::system_clock::time_point instant, std::int64_t daysAfter) {
    // Counting on the civil date rather than adding 24-hour steps keeps daylight-saving
    // changes from moving the result to a neighbouring day.
    const std::chrono::sys_days today{localDate(instant)};
    const std::chrono::year_month_day shifted{today + std::chrono::days{daysAfter}};
    if (!shifted.ok()) return keyText(localDate(instant));
    return keyText(shifted);
}

std::string UsageRecord::todayKey(const Clock& clock) { return dayKey(clock.wallNow()); }

}  // namespace velory
