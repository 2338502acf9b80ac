// failureOf: awaits a piece of work and hands back how it ended, the exception it threw or
// null, for flows that must first check they are still wanted before they act on either
// outcome (the window may have closed meanwhile, the session may have been replaced):
//
//     QFuture<void> started = runOnPool(pool, [manager] { manager->start(); });
//     const std::exception_ptr failure = co_await failureOf(started);
//     if (!stillWanted()) co_return;
//     if (failure) showError(userFacingMessage(failure));
//
// Takes a named QFuture<void> or QCoro::Task<> and awaits it in place (GCC 12 mishandles
// coroutine parameters and closures made inside a co_await expression; see PoolTask.h).
#pragma once

#include "velory/tasks/SanitizerHandOver.h"

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>

namespace velory::app {

// How the work ended, as a std::exception_ptr (QCoro's task cannot carry one bare: it keeps
// its own exception in the same variant).
struct WorkEnd {
    std::exception_ptr failure;
    operator std::exception_ptr() const { return failure; }
};

template <typename Work>
QCoro::Task<WorkEnd> failureOf(Work& work) {
    WorkEnd end;
    try {
        co_await work;
    } catch (...) {
        // A failure on another thread reaches this thread through Qt's future; when the work
        // had ended before it was awaited, no event of Qt's announced it (SanitizerHandOver.h).
        announceTakeOver(qtEventHandOver());
        end.failure = std::current_exception();
    }
    co_return end;
}

}  // namespace velory::app
