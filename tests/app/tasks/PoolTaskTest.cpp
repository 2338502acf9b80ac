/*
 * Runs jobs on a thread pool through runOnPool and awaits their futures from coroutines on the GUI
 * thread. The tests check which thread each side runs on, how an exception crosses over, and that
 * several coroutines can share one run. Each test has its own pool and uses waitForTask to drive
 * its flows to the end before reading what they wrote.
 */
#include "velory/tasks/PoolTask.h"

#include "VeloryCore/transcription/LocalWhisperError.h"
#include "tests/fixtures/EventWaiting.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>

namespace velory::app {
namespace {

TEST(PoolTask, RunsOnThePoolAndResumesTheAwaiterOnItsOwnThread) {
    QThreadPool pool;
    QThread* worker = nullptr;
    QThread* resumedOn = nullptr;
    auto flow = [&]() -> QCoro::Task<std::string> {
        QFuture<std::string> work = runOnPool(pool, [&] {
            worker = QThread::currentThread();
            return std::string("done");
        });
        std::string text = co_await work;
        resumedOn = QThread::currentThread();
        co_return text;
    };
    EXPECT_EQ(velory::test::waitForTask(flow()), "done");
    EXPECT_NE(worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(PoolTask, TheCoreErrorReachesTheAwaiterAsItsOwnType) {
    QThreadPool pool;
    auto flow = [&]() -> QCoro::Task<std::string> {
        try {
            // Thrown on a pool thread and rethrown at the co_await. The handler names the concrete
            // type, so an error wrapped in another type would not be caught by it.
            QFuture<void> work = runOnPool(pool, [] { throw LocalWhisperError::modelNotLoaded(); });
            co_await work;
        } catch (const LocalWhisperError& error) {
            co_return std::string(error.what());
        }
        co_return std::string("no error");
    };
    EXPECT_EQ(velory::test::waitForTask(flow()), LocalWhisperError::modelNotLoaded().what());
}

TEST(PoolTask, AnyNumberOfFlowsAwaitOneRun) {
    QThreadPool pool;
    // Holds the job back until both flows are awaiting, so neither finds the future already
    // finished.
    std::latch release(1);
    int runs = 0;
    QFuture<int> shared = runOnPool(pool, [&] {
        release.wait();
        return ++runs;
    });
    int first = 0, second = 0;
    auto await = [](QFuture<int> future, int& out) -> QCoro::Task<> { out = co_await future; };
    auto a = await(shared, first);
    auto b = await(shared, second);
    // Has to come before the waits: the job blocks on the latch, and the flows cannot end until it
    // returns.
    release.count_down();
    velory::test::waitForTask(std::move(a));
    velory::test::waitForTask(std::move(b));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // A second run would have returned 2 to one of the flows and left the count at 2.
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace velory::app
