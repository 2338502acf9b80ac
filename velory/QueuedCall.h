// postQueued: how a callback of the core, arriving on one of the core's worker threads,
// reaches an object of the application. The work is queued to the thread `context` lives
// on (the GUI thread for every app object) and runs there from its event loop; when
// `context` is destroyed first, the work is dropped unrun. Callable from any thread; it
// never waits for the target thread, so a worker may call it while the GUI thread waits
// for that worker.
//
// Qt hands the work over, and later frees it on whichever thread lets go of it last,
// through atomics and locks that ThreadSanitizer cannot see (Qt is not built with it).
// QueuedWork announces both hand-overs to it, so a sanitized build checks the work
// itself instead of reporting Qt's own synchronisation.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace velory::app {

namespace detail {

inline void announceRelease([[maybe_unused]] void* handOver) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(handOver);
#endif
}

inline void announceAcquire([[maybe_unused]] void* handOver) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(handOver);
#endif
}

// The functor Qt stores in its queued call. Its own address names the hand-over: made
// (release) on the posting thread, run (acquire, then release) on the target thread,
// destroyed (acquire) on either.
template <typename Work>
class QueuedWork {
public:
    explicit QueuedWork(Work work) : work_(std::move(work)) { announceRelease(this); }
    QueuedWork(const QueuedWork& other) : work_(other.work_) { announceRelease(this); }
    QueuedWork(QueuedWork&& other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : work_(std::move(other.work_)) {
        announceRelease(this);
    }
    QueuedWork& operator=(const QueuedWork&) = delete;
    QueuedWork& operator=(QueuedWork&&) = delete;
    ~QueuedWork() { announceAcquire(this); }

    void operator()() {
        announceAcquire(this);
        work_();
        announceRelease(this);
    }

private:
    Work work_;
};

}  // namespace detail

template <typename Work>
void postQueued(QObject* context, Work&& work) {
    QMetaObject::invokeMethod(context, detail::QueuedWork<std::decay_t<Work>>(std::forward<Work>(work)),
                              Qt::QueuedConnection);
}

}  // namespace velory::app
