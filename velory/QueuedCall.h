// postQueued: how a callback of the core, arriving on one of the core's worker threads,
// reaches an object of the application. The work is queued to the thread `context` lives
// on (the GUI thread for every app object) and runs there from its event loop; when
// `context` is destroyed first, the work is dropped unrun. Callable from any thread; it
// never waits for the target thread, so a worker may call it while the GUI thread waits
// for that worker.
//
// Qt's event queue hands the work over through locks ThreadSanitizer cannot see (Qt is
// not built with it), so the hand-over is announced to it here: everything the posting
// thread did before the call happens before the work runs.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace velory::app {

template <typename Work>
void postQueued(QObject* context, Work&& work) {
    // One heap object per call: its address names this hand-over for the sanitizer.
    auto task = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work));
#if defined(__SANITIZE_THREAD__)
    __tsan_release(task.get());
#endif
    QMetaObject::invokeMethod(
        context,
        [task] {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(task.get());
#endif
            (*task)();
        },
        Qt::QueuedConnection);
}

}  // namespace velory::app
