// postQueued: how a callback of the core, arriving on one of the core's worker threads,
// reaches an object of the application. The work is queued to the thread `context` lives
// on (the GUI thread for every app object) and runs there from its event loop; when
// `context` is destroyed first, the work is dropped unrun. Callable from any thread; it
// never waits for the target thread, so a worker may call it while the GUI thread waits
// for that worker.
//
// Qt hands the work over, and later frees it on whichever thread lets go of it last,
// through atomics and locks that ThreadSanitizer cannot see (Qt is not built with it).
// QueuedWork announces both hand-overs to it, and the posting call into Qt is a
// QtHandOverCall, so a sanitized build checks the work itself instead of reporting Qt's own
// synchronisation and the event Qt makes for the call (SanitizerHandOver.h).
#pragma once

#include "velory/tasks/SanitizerHandOver.h"

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

namespace velory::app {

namespace detail {

// The functor Qt stores in its queued call. Its own address names the hand-over: made
// (release) on the posting thread, run (acquire, then release) on the target thread,
// destroyed (acquire) on either.
template <typename Work>
class QueuedWork {
public:
    explicit QueuedWork(Work work) : work_(std::move(work)) { announceHandOver(this); }
    QueuedWork(const QueuedWork& other) : work_(other.work_) { announceHandOver(this); }
    QueuedWork(QueuedWork&& other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : work_(std::move(other.work_)) {
        announceHandOver(this);
    }
    QueuedWork& operator=(const QueuedWork&) = delete;
    QueuedWork& operator=(QueuedWork&&) = delete;
    ~QueuedWork() { announceTakeOver(this); }

    void operator()() {
        announceTakeOver(this);
        work_();
        announceHandOver(this);
    }

private:
    Work work_;
};

}  // namespace detail

template <typename Work>
void postQueued(QObject* context, Work&& work) {
    detail::QueuedWork<std::decay_t<Work>> queued(std::forward<Work>(work));
    const QtHandOverCall handOver;
    QMetaObject::invokeMethod(context, std::move(queued), Qt::QueuedConnection);
}

}  // namespace velory::app
