/*
 * Checks coroutine sleeps that end when a clock reaches their deadline, when a stop token fires or
 * when the TaskClock is destroyed, and the handles that cancel whole flows. Most tests use a
 * ManualClock, so time moves just when advance() is called. A resumed flow is delivered through
 * the GUI thread's event loop in most cases, so a test advances or stops first, then processes
 * events until the result appears.
 */
#include "velory/tasks/TaskClock.h"

#include "velory/tasks/PoolTask.h"
#include "velory/tasks/TaskHandle.h"

#include "tests/app/EventLoopWaiting.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace velory::app {
namespace {

using namespace std::chrono_literals;

using test::processEventsUntil;
using test::waitForFuture;

// What one sleep left behind. An empty reached means the flow has not resumed, true that the
// deadline passed, and false that the sleep was ended early.
struct SleepResult {
    std::optional<bool> reached;
    Clock::MonotonicTime resumedAt{};
    QThread* resumedOn = nullptr;
};

// Starts running when called and goes on after the caller drops the returned task. It sets reached
// last, so a test that waits for that field finds the time and thread filled in too.
QCoro::Task<> sleepAndRecord(TaskClock& clock, Clock::Duration duration, std::stop_token stop, SleepResult& out) {
    const bool reached = co_await clock.sleepFor(duration, std::move(stop));
    out.resumedAt = clock.now();
    out.resumedOn = QThread::currentThread();
    out.reached = reached;
}

TEST(TaskClock, EachSleepResumesOnTheGuiThreadOnceTheManualClockPassesItsDeadline) {
    ManualClock clock;
    TaskClock taskClock(clock);
    const auto start = clock.now();
    std::vector<SleepResult> results(3);
    // Deadlines are 1, 2 and 3 seconds after start, so each one-second step below makes exactly
    // one more sleep due. At step 1 the clock stands at start + 2s: the second sleep resumes and
    // the third must still be waiting.
    for (int i = 0; i < 3; ++i) sleepAndRecord(taskClock, std::chrono::seconds(i + 1), {}, results[i]);
    EXPECT_EQ(taskClock.pendingSleeps(), 3);

    for (int step = 0; step < 3; ++step) {
        clock.advance(1s);
        processEventsUntil([&] { return results[step].reached.has_value(); });
        EXPECT_TRUE(*results[step].reached);
        EXPECT_GE(results[step].resumedAt, start + std::chrono::seconds(step + 1));
        EXPECT_EQ(results[step].resumedOn, QCoreApplication::instance()->thread());
        for (int later = step + 1; later < 3; ++later)
            EXPECT_FALSE(results[later].reached.has_value()) << "sleep " << later << " woke at step " << step;
    }
    EXPECT_EQ(taskClock.pendingSleeps(), 0);
}

TEST(TaskClock, AnEarlierSleepAddedLaterIsNotHeldUpByTheOneBeingWaitedFor) {
    ManualClock clock;
    TaskClock taskClock(clock);
    SleepResult late, early;
    sleepAndRecord(taskClock, 1h, {}, late);
    // Without this wait the shorter sleep could be added before the timer thread had settled on
    // the hour, and the case under test would not arise.
    clock.waitForSleepers(1);  // the timer thread waits for the hour
    sleepAndRecord(taskClock, 1s, {}, early);
    clock.advance(1s);
    processEventsUntil([&] { return early.reached.has_value(); });
    EXPECT_TRUE(*early.reached);
    EXPECT_FALSE(late.reached.has_value());
}

TEST(TaskClock, AStoppedSleepEndsAtOnceWithFalse) {
    ManualClock clock;
    TaskClock taskClock(clock);
    std::stop_source stop;
    SleepResult result;
    sleepAndRecord(taskClock, 1h, stop.get_token(), result);
    stop.request_stop();
    // Stop callbacks run synchronously inside request_stop(), so this shows that the flow's
    // resumption is left to the event loop and does not run within the caller's stack.
    EXPECT_FALSE(result.reached.has_value()) << "resumed inside request_stop()";
    processEventsUntil([&] { return result.reached.has_value(); });
    EXPECT_FALSE(*result.reached);
    EXPECT_EQ(taskClock.pendingSleeps(), 0);

    SleepResult alreadyStopped;
    // With a token that is already stopped, the result is there without any events being
    // processed.
    sleepAndRecord(taskClock, 1h, stop.get_token(), alreadyStopped);
    EXPECT_EQ(alreadyStopped.reached, std::optional<bool>(false));
}

TEST(TaskClock, DestroyingItEndsEveryPendingSleep) {
    ManualClock clock;
    // Declared outside the block because the flow still writes to both while the TaskClock is
    // being destroyed.
    SleepResult result;
    int sleepsAfterEnd = 0;
    {
        TaskClock taskClock(clock);
        // The closure is a temporary that is gone after this statement while the coroutine lives
        // on, so what the flow needs is passed as parameters, which the coroutine frame keeps, and
        // not captured.
        [](TaskClock& tc, SleepResult& out, int& again) -> QCoro::Task<> {
            out.reached = co_await tc.sleepFor(1h);
            // A flow that sleeps again while the clock goes away must not hang either.
            if (!co_await tc.sleepFor(1h)) ++again;
        }(taskClock, result, sleepsAfterEnd);
    }
    // No events are processed after the block, so both sleeps must have ended by the time the
    // destructor returned.
    EXPECT_EQ(result.reached, std::optional<bool>(false));
    EXPECT_EQ(sleepsAfterEnd, 1);
}

TEST(TaskClock, SleepersHoldNoPoolThread) {
    ManualClock clock;
    TaskClock taskClock(clock);
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::stop_source stop;
    std::vector<SleepResult> sleepers(100);
    for (auto& sleeper : sleepers) sleepAndRecord(taskClock, 1h, stop.get_token(), sleeper);
    EXPECT_EQ(taskClock.pendingSleeps(), 100);

    const int answer = waitForFuture(runOnPool(pool, [] { return 42; }));
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(taskClock.pendingSleeps(), 100);

    // The manual clock is not advanced in this test, so the stop is what ends the hundred sleeps,
    // and each one reports false.
    stop.request_stop();
    processEventsUntil([&] { return taskClock.pendingSleeps() == 0; });
    for (const auto& sleeper : sleepers) EXPECT_EQ(sleeper.reached, std::optional<bool>(false));
}

TEST(TaskClock, RunsOnTheRealClockToo) {
    TaskClock taskClock(Clock::system());
    SleepResult result;
    const auto start = Clock::system().now();
    sleepAndRecord(taskClock, 20ms, {}, result);
    processEventsUntil([&] { return result.reached.has_value(); });
    EXPECT_TRUE(*result.reached);
    // Just a lower bound: the event loop may resume the flow later than the deadline.
    EXPECT_GE(result.resumedAt - start, 20ms);
}

TEST(TaskHandle, CancelEndsTheFlowAtItsNextSleep) {
    ManualClock clock;
    TaskClock taskClock(clock);
    int ticks = 0;
    bool ended = false;
    TaskHandle handle = startTask([&](std::stop_token stop) -> QCoro::Task<> {
        while (co_await taskClock.sleepFor(1s, stop)) ++ticks;
        ended = true;
    });
    // Copies refer to the same flow: the cancel goes through the copy below and is seen on the
    // original.
    const TaskHandle copy = handle;
    EXPECT_EQ(copy, handle);
    EXPECT_FALSE(handle == TaskHandle());
    clock.advance(1s);
    processEventsUntil([&] { return ticks == 1; });
    EXPECT_FALSE(handle.isFinished());

    // The second sleep would end at start + 2s, but the clock stays at start + 1s. The cancel
    // makes it return false, which leaves the loop without another tick, so ticks stays at 1.
    copy.cancel();
    EXPECT_TRUE(handle.isCancelled());
    // isCancelled() is true straight after the request, while the flow's end is waited for
    // separately.
    waitForFuture(handle.finished());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(ticks, 1);
}

// An exception leaving the flow must still complete finished(), or whoever waits on the handle
// would wait for ever. A default-constructed handle has no flow and counts as finished.
TEST(TaskHandle, AFlowThatThrowsStillFinishes) {
    TaskHandle handle = startTask([](std::stop_token) -> QCoro::Task<> {
        co_await readyFuture();
        throw std::runtime_error("flow failed");
    });
    waitForFuture(handle.finished());
    EXPECT_TRUE(handle.isFinished());
    EXPECT_TRUE(TaskHandle().isFinished());
}

}  // namespace
}  // namespace velory::app
