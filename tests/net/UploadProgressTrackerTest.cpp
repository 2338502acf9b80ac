// The rule that calls an upload stalled, driven by hand: check periods, progress that does
// not count, and the bound on how late a stall is seen.
#include "VeloryCore/transcription/net/UploadStallWatchdog.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using namespace std::chrono_literals;

TEST(UploadProgressTracker, CheckPeriodIsASixthOfTheTimeoutAtMostAQuarterSecond) {
    EXPECT_EQ(UploadProgressTracker::checkInterval(3s), 250ms);
    EXPECT_EQ(UploadProgressTracker::checkInterval(600ms), 100ms);
    EXPECT_EQ(UploadProgressTracker::checkInterval(1500ms), 250ms);
    EXPECT_EQ(UploadProgressTracker::checkInterval(60s), 250ms);
    EXPECT_EQ(UploadProgressTracker::checkInterval(1200ms), 200ms);
}

TEST(UploadProgressTracker, RepeatedOrLowerTotalsDoNotCountAsProgress) {
    const Clock::MonotonicTime start{};
    UploadProgressTracker tracker{1000, 3s, start, 0};
    tracker.recordSent(400, start + 1s);
    tracker.recordSent(400, start + 2s);
    tracker.recordSent(300, start + 3s);
    EXPECT_EQ(tracker.bytesSent, 400);
    EXPECT_EQ(tracker.lastProgress, start + 1s);
    EXPECT_FALSE(tracker.isStalled(start + 3999ms));
    EXPECT_TRUE(tracker.isStalled(start + 4s));
}

TEST(UploadProgressTracker, ACompleteOrEmptyBodyNeverStalls) {
    const Clock::MonotonicTime start{};
    UploadProgressTracker empty{0, 1s, start, 0};
    EXPECT_TRUE(empty.isComplete());
    EXPECT_FALSE(empty.isStalled(start + 1h));
    UploadProgressTracker done{10, 1s, start, 0};
    done.recordSent(10, start);
    EXPECT_FALSE(done.isStalled(start + 1h));
}

TEST(UploadProgressTracker, ANeverStartedUploadStallsFromTheStart) {
    const Clock::MonotonicTime start{};
    UploadProgressTracker tracker{10, 3s, start, 0};
    EXPECT_FALSE(tracker.isStalled(start + 2999ms));
    EXPECT_TRUE(tracker.isStalled(start + 3s));
}

// Checks every period from the start, as the transfer loop does: whenever progress stops,
// the first check that finds the stall comes at most one period after the timeout.
TEST(UploadProgressTracker, StallIsSeenWithinTimeoutPlusOneCheckPeriod) {
    for (const auto stallTimeout : {600ms, 3000ms}) {
        const auto period = UploadProgressTracker::checkInterval(stallTimeout);
        for (const auto lastProgressAt : {0ms, 1ms, 99ms, 250ms, 1234ms}) {
            const Clock::MonotonicTime start{};
            UploadProgressTracker tracker{1'000'000, stallTimeout, start, 0};
            tracker.recordSent(500, start + lastProgressAt);
            auto check = start + period;
            while (!tracker.isStalled(check)) check += period;
            const auto stalledAfter = check - (start + lastProgressAt);
            EXPECT_GE(stalledAfter, stallTimeout);
            EXPECT_LE(stalledAfter, stallTimeout + period);
        }
    }
}

}  // namespace
}  // namespace velory
