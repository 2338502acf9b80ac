// announceHandOver / announceTakeOver: how the application tells ThreadSanitizer about an
// ordering between two threads that Qt makes inside its own library. Qt is not built with the
// sanitizer, and its mutexes, wait conditions and atomics work on futexes the sanitizer cannot
// see, so work handed to another thread through Qt (a queued call, a job on a QThreadPool)
// would look unordered with what the sending thread did before. The sending thread announces
// the hand-over just before Qt takes the work, the receiving thread announces it took it over
// before it touches the work; `handOver` is any address both sides name, usually the work
// object itself. Everything else is then checked as it is: a race that does not go through
// such a hand-over is still reported.
//
// Qt also makes records of its own for a hand-over (the queued call's event, the pool's
// queue entry, a future's result slot and its notification to a watcher) and changes or frees
// them on the other thread, under the same unseen locks. A QtHandOverCall around the one call
// into Qt that hands work over (posting, starting a pool job, reporting a future's result)
// keeps the sanitizer from recording this thread's memory accesses for that call only, so
// Qt's own records are not taken for our data; its synchronisation is still recorded, and the
// work itself runs outside it.
//
// Some hand-overs end in Qt's own code on the receiving side: a future's exception, or its
// completion without a result, is read back through Qt's out-of-line calls, after Qt
// delivered the future's notification event. The sending side announces those on
// qtEventHandOver(), and announceEventHandOvers() installs on the application an event filter
// that takes them over before the GUI thread delivers any event. A future that had finished
// before it was awaited is read back without an event: the code that catches its failure
// takes it over itself (failureOf does).
//
// Everything here compiles to nothing outside a ThreadSanitizer build. Callable from any
// thread, except announceEventHandOvers (the GUI thread, once, after the application exists).
#pragma once

class QCoreApplication;

#if defined(__SANITIZE_THREAD__)
#define VELORY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELORY_THREAD_SANITIZER 1
#endif
#endif

#if defined(VELORY_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>

// Exported by the sanitizer's runtime, not declared by its interface header.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace velory::app {

// What this thread did so far happens before whatever a later announceTakeOver(handOver) on
// another thread is followed by.
inline void announceHandOver([[maybe_unused]] const void* handOver) {
#if defined(VELORY_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(handOver));
#endif
}

inline void announceTakeOver([[maybe_unused]] const void* handOver) {
#if defined(VELORY_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(handOver));
#endif
}

// The address that hand-overs completed by a Qt event are announced on.
const void* qtEventHandOver();
void announceEventHandOvers(QCoreApplication& application);

class QtHandOverCall {
public:
    QtHandOverCall() {
#if defined(VELORY_THREAD_SANITIZER)
        __tsan_ignore_thread_begin();
#endif
    }
    ~QtHandOverCall() {
#if defined(VELORY_THREAD_SANITIZER)
        __tsan_ignore_thread_end();
#endif
    }
    QtHandOverCall(const QtHandOverCall&) = delete;
    QtHandOverCall& operator=(const QtHandOverCall&) = delete;
};

}  // namespace velory::app
