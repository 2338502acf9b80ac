// runOnPool: the one way a GUI-thread coroutine hands blocking core work (store futures,
// model loads, downloads, deadlines) to a thread pool and waits for it without blocking the
// event loop:
//
//     QFuture<std::string> text = runOnPool(pool, [provider, wav] { return provider->transcribe(...); });
//     std::string result = co_await text;   // resumes on the awaiting (GUI) thread
//
// The function runs once on a pool thread. Its result, or the exception it threw, travels in
// the returned QFuture: co_await (or result()/waitForFinished()) gives the result back or
// rethrows the very exception object, so callers catch the core's own error types. A
// QFuture is copyable, so any number of coroutines may await the same work.
//
// Name the future before awaiting it when the work is a lambda with captures: GCC 12
// destroys a closure made inside a co_await expression twice.
//
//     QFuture<Entries> fetch = runOnPool(pool, [store] { return store->fetch().get(); });
//     Entries entries = co_await fetch;
//
// Likewise, QCoro 0.8's co_return moves from an lvalue it is given: return a copy of a
// member (co_return std::shared_ptr<T>(member_);), never the member itself.
//
// The result type must be copyable (QFuture hands out copies); void is fine. The pool must
// outlive the work it was given; QThreadPool's destructor waits for it.
#pragma once

#include "velory/tasks/SanitizerHandOver.h"

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace velory::app {

namespace detail {

// QRunnable::create takes a std::function, which cannot hold the move-only promise. The
// pool's queue hands the job to its thread under Qt's own lock, and the pool's destructor
// waits for its threads through Qt's own wait, which ThreadSanitizer cannot see: the job
// announces both hand-overs itself (SanitizerHandOver.h), the second one after its work and
// everything the work held are gone, on the pool's address (see finishPoolWork).
template <typename Body>
class PoolJob final : public QRunnable {
public:
    PoolJob(Body body, const QThreadPool& pool) : body_(std::move(body)), pool_(&pool) {
        setAutoDelete(true);
        announceHandOver(this);
    }
    void run() override {
        announceTakeOver(this);
        (*body_)();
        body_.reset();
        announceHandOver(pool_);
    }

private:
    std::optional<Body> body_;
    const QThreadPool* pool_;
};

}  // namespace detail

template <typename F>
auto runOnPool(QThreadPool& pool, F&& work) -> QFuture<std::invoke_result_t<std::decay_t<F>&>> {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    promise.start();
    // For ThreadSanitizer (SanitizerHandOver.h): the work runs outside the QtHandOverCalls,
    // only the calls that hand its outcome to Qt are inside them; a thrown exception, and the
    // end of work without a result, are read back on the awaiting thread through Qt's own
    // calls after its watcher's event, so they are announced on qtEventHandOver().
    auto body = [promise = std::move(promise), work = std::forward<F>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::invoke(work);
            } else {
                Result result = std::invoke(work);
                const QtHandOverCall handOver;
                promise.addResult(std::move(result));
            }
        } catch (...) {
            announceHandOver(qtEventHandOver());
            const QtHandOverCall handOver;
            promise.setException(std::current_exception());
        }
        announceHandOver(qtEventHandOver());
        const QtHandOverCall handOver;
        promise.finish();
    };
    auto* job = new detail::PoolJob<decltype(body)>(std::move(body), pool);
    const QtHandOverCall handOver;
    pool.start(job);
    return future;
}

// Waits until every job given to `pool` has finished and, for ThreadSanitizer, takes over
// what they did: call where the pool is drained for good (before it is destroyed) by a
// thread that goes on to use what the jobs left behind.
inline void finishPoolWork(QThreadPool& pool) {
    pool.waitForDone();
    announceTakeOver(&pool);
}

// A finished future: for code paths that have their answer at once but hand out the same
// type as the pool path.
template <typename T>
QFuture<T> readyFuture(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

inline QFuture<void> readyFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace velory::app
