// ctest-labels: concurrency
#include "VeloryCore/domain/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;

// Counts evaluations and turns true from the given evaluation on (0: never).
struct Condition {
    int trueFrom = 0;
    int evaluations = 0;
    bool operator()() {
        ++evaluations;
        return trueFrom > 0 && evaluations >= trueFrom;
    }
};

TEST(WaitUntil, PollsOnTheClockUntilTheConditionOrTheDeadline) {
    struct Row {
        const char* name;
        Clock::Duration timeout, poll;
        int trueFrom;
        bool result;
        int evaluations;
        Clock::Duration elapsed;
    } rows[] = {
        {"already true: no sleep", 100ms, 10ms, 1, true, 1, 0ms},
        {"never true: 11 evaluations", 100ms, 10ms, 0, false, 11, 100ms},
        {"true on the third evaluation", 100ms, 10ms, 3, true, 3, 20ms},
        {"true right after the final sleep still counts", 100ms, 10ms, 11, true, 11, 100ms},
        {"zero timeout: exactly one evaluation", 0ms, 10ms, 0, false, 1, 0ms},
        {"zero timeout, true at once", 0ms, 10ms, 1, true, 1, 0ms},
        {"the last sleep may overshoot the deadline", 100ms, 30ms, 0, false, 5, 120ms},
        {"poll longer than the timeout", 10ms, 50ms, 0, false, 2, 50ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        clock.setAdvanceOnSleep(true);
        const auto start = clock.now();
        Condition condition{.trueFrom = row.trueFrom};
        EXPECT_EQ(waitUntil(clock, row.timeout, row.poll, std::ref(condition)), row.result);
        EXPECT_EQ(condition.evaluations, row.evaluations);
        EXPECT_EQ(clock.now() - start, row.elapsed);
        EXPECT_EQ(clock.sleepCount(), row.evaluations - 1);
    }
}

TEST(WaitUntil, AStopRequestEndsTheSleepsButNotThePolling) {
    // The clock never moves by itself: only the condition advances it, one millisecond per
    // evaluation. Sleeps that did not end at once would block forever.
    ManualClock clock;
    std::stop_source stop;
    stop.request_stop();
    int evaluations = 0;
    const bool held = waitUntil(clock, 10ms, 5ms, [&] {
        ++evaluations;
        clock.advance(1ms);
        return false;
    }, stop.get_token());
    EXPECT_FALSE(held);
    EXPECT_EQ(evaluations, 10);
}

TEST(WaitUntil, AStopRequestWakesAParkedWaiter) {
    ManualClock clock;  // never advances: the waiter sleeps until woken
    std::atomic<bool> released{false};
    std::stop_source stop;
    std::atomic<bool> result{false};
    std::jthread waiter([&] { result = waitUntil(clock, 1s, 100ms, [&] { return released.load(); }, stop.get_token()); });
    clock.waitForSleepers(1);
    released = true;
    stop.request_stop();
    waiter.join();
    EXPECT_TRUE(result);
}

TEST(WaitUntil, RunsOnTheSystemClock) {
    // A condition that turns true on its third evaluation is seen after two real sleeps (the
    // timeout only guards against a hang).
    Condition third{.trueFrom = 3};
    EXPECT_TRUE(waitUntil(Clock::system(), 60s, 1ms, std::ref(third)));
    EXPECT_EQ(third.evaluations, 3);

    // A condition that never holds: false, and never before the timeout has passed on the
    // steady clock, however busy the machine.
    Condition never;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitUntil(Clock::system(), 20ms, 5ms, std::ref(never)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_GE(never.evaluations, 1);

    // A stop request ends the real sleeps at once: an hour-long poll does not hold the call.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(waitUntil(Clock::system(), 5ms, 1h, [] { return false; }, stop.get_token()));

    std::atomic<bool> flag{false};
    std::jthread setter([&] { flag = true; });
    EXPECT_TRUE(waitUntil(Clock::system(), 60s, 1ms, [&] { return flag.load(); }));
}

}  // namespace
}  // namespace velory
