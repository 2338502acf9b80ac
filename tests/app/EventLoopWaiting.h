// Waiting on the GUI thread in tests: run the event loop until something holds, or until a
// future is done. No time limit: a hang is what CTest's timeout reports.
#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

namespace velory::app::test {

template <typename Predicate>
void processEventsUntil(Predicate done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// QCoro::waitFor takes tasks, not futures.
template <typename T>
T waitForFuture(QFuture<T> future) {
    return QCoro::waitFor([](QFuture<T> f) -> QCoro::Task<T> { co_return co_await f; }(std::move(future)));
}

inline void waitForFuture(QFuture<void> future) {
    QCoro::waitFor([](QFuture<void> f) -> QCoro::Task<> { co_await f; }(std::move(future)));
}

}  // namespace velory::app::test
