// TaskHandle: a started GUI-thread coroutine that can be cancelled and awaited. A
// QCoro::Task<> runs by itself once called and is move-only; a flow that must be stopped
// later (the recording watchdog, a pending hint) is started through startTask instead:
//
//     TaskHandle watchdog = startTask([self = QPointer(this), &clock](std::stop_token stop)
//                                         -> QCoro::Task<> {
//         if (!co_await clock.sleepFor(5min, stop) || !self) co_return;
//         ...
//     });
//     watchdog.cancel();   // the sleep ends early, the coroutine sees false and returns
//
// Cancelling only requests a stop on the token the coroutine was given; the coroutine decides
// where it looks (TaskClock's sleeps end at once). finished() is a QFuture that completes
// when the coroutine has returned, also by an exception, which is dropped (a cancelled flow
// is no error). Handles are copies of one shared state; two handles compare equal when they
// are the same task. GUI thread only.
#pragma once

#include "velory/tasks/PoolTask.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <memory>
#include <stop_token>
#include <utility>

namespace velory::app {

class TaskHandle {
public:
    TaskHandle() = default;

    void cancel() const {
        if (state_) state_->stop.request_stop();
    }
    bool isCancelled() const { return state_ && state_->stop.stop_requested(); }
    bool isFinished() const { return !state_ || state_->done.isFinished(); }
    // Completes when the coroutine has returned; a default handle is finished already.
    QFuture<void> finished() const;

    bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

    template <typename F>
    friend TaskHandle startTask(F&& body);

private:
    struct State {
        std::stop_source stop;
        QPromise<void> promise;
        QFuture<void> done;
    };
    std::shared_ptr<State> state_;
};

inline QFuture<void> TaskHandle::finished() const { return state_ ? state_->done : readyFuture(); }

// Starts `body(std::stop_token) -> QCoro::Task<>` at once; it runs up to its first suspension
// before startTask returns.
template <typename F>
TaskHandle startTask(F&& body) {
    TaskHandle handle;
    handle.state_ = std::make_shared<TaskHandle::State>();
    handle.state_->done = handle.state_->promise.future();
    handle.state_->promise.start();
    // A coroutine lambda without captures: its parameters live in the coroutine frame.
    [](std::decay_t<F> fn, std::shared_ptr<TaskHandle::State> state) -> QCoro::Task<> {
        // Named first: GCC 12 destroys a by-value argument made in a co_await expression twice.
        const std::stop_token token = state->stop.get_token();
        try {
            co_await fn(token);
        } catch (...) {
        }
        state->promise.finish();
    }(std::forward<F>(body), handle.state_);
    return handle;
}

}  // namespace velory::app
