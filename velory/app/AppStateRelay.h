// AppState::Relay, shared by AppState's source files: how a worker thread reaches the
// AppState. The model manager's notifications come through it from its download worker,
// and the on-device-only session provider asks it for the local model from a chunk worker.
//
// The AppState clears `target` under the lock before it goes, so no call is posted to it
// afterwards; a call already posted dies with it, unrun. post() may be called from any
// thread and never waits for the GUI thread.
#pragma once

#include "velory/app/AppState.h"
#include "velory/tasks/QueuedCall.h"

#include <mutex>

namespace velory::app {

struct AppState::Relay {
    std::mutex mutex;
    AppState* target = nullptr;

    // Queues `call(AppState&)` to the GUI thread; false when the AppState is gone.
    template <typename F>
    bool post(F call) {
        std::lock_guard lock(mutex);
        if (!target) return false;
        postQueued(target, [target = target, call = std::move(call)]() mutable { call(*target); });
        return true;
    }
};

}  // namespace velory::app
