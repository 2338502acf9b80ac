/*
 * Pins the stored text form of an instant: fixed-width UTC with milliseconds that reads back to
 * the same instant, while any other tested form yields nothing.
 */
#include "VeloryCore/storage/InstantText.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(InstantText, WritesFixedWidthUtcAndReadsItBack) {
    struct Case {
        Instant instant;
        const char* text;
    };
    // One millisecond before 1970 counts as -1, so the day has to be rounded down, giving
    // 1969-12-31 with 999 ms; rounding toward zero would leave a negative remainder.
    const std::vector<Case> cases{
        {Instant{sys_days{2025y / March / 1}} + 5min + 3s + 500ms, "2025-03-01 00:05:03.500"},
        {Instant{sys_days{2024y / February / 29}} + 23h + 59min + 59s + 999ms, "2024-02-29 23:59:59.999"},
        {Instant{sys_days{2025y / January / 9}} + 5ms, "2025-01-09 00:00:00.005"},
        {Instant{} - 1ms, "1969-12-31 23:59:59.999"},
        {Instant{sys_days{year{1} / January / 1}}, "0001-01-01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(instantText(c.instant), c.text);
        EXPECT_EQ(instantFromText(c.text), c.instant) << c.text;
    }
}

TEST(InstantText, RejectsEveryOtherForm) {
    // Some have the right shape but no such date or time, like 29 February 2025; "+025" fills four
    // places and would pass a number parser that accepts signs.
    for (const char* text : {"", "2025-03-01 00:05:03", "2025-03-01 00:05:03.5", "2025-03-01T00:05:03.500",
                             "2025-03-01 00:05:03.500Z", "2025-02-29 00:00:00.000", "2025-03-01 24:00:00.000",
                             "2025-03-01 00:60:00.000", "2025-13-01 00:00:00.000", "2025-03-01 00:05:03,500",
                             "+025-03-01 00:05:03.500", "2025-03-01 0a:05:03.500"}) {
        EXPECT_EQ(instantFromText(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace velory
