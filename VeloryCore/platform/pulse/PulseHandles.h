// RAII holders for libpulse objects. Only the PulseAudio backend includes this header.
// pa_operation and pa_stream must be released with the main-loop lock held; the holders
// only unref, so their owners release them inside a LoopLock.
#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

#include <memory>

namespace velory::pulse {

struct OperationDeleter {
    void operator()(pa_operation* op) const noexcept { pa_operation_unref(op); }
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const noexcept { pa_stream_unref(stream); }
};
struct ProplistDeleter {
    void operator()(pa_proplist* list) const noexcept { pa_proplist_free(list); }
};

using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

// Holds the threaded main loop's lock for a scope. The lock is recursive in libpulse, but
// nothing here may wait on the loop from the loop's own thread.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) noexcept : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace velory::pulse
