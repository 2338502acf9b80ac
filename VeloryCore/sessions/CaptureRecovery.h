// CaptureRecovery: what a session does when the sound server goes away under it (a crash, an
// update or a restart of the user's sound service). The session's streams fail with the
// server; the session then closes what is left of its capture, says it has lost its audio,
// and waits. When the backend reconnects (its devicesChanged fires and it reports a server
// again) the session opens its capture anew, at once, and says so. Recorded audio carries no
// trace of the gap: nothing is recorded while the server is away, so later offsets are not
// moved. When no server has come back kGiveUpAfter after the loss, the owner is told to end
// the session, which keeps everything recorded before the loss.
//
// Ownership: a member of a session manager, made with the manager's actions; it must be
// destroyed (or stop()ped) before the parts those actions touch.
//
// Threads: streamFailed() may be called from any thread, a stream's delivery thread
// included; the actions run one at a time on the recovery's own worker, never on the
// caller's thread, so they may close the very stream that failed. stop() waits until no
// action runs and must not be called from inside one. `lostChanged` and `gaveUp` run on the
// worker too.
#pragma once

#include "VeloryCore/platform/AudioBackend.h"
#include "VeloryCore/sessions/SessionLifecycle.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/SerialWorker.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velory {

class CaptureRecovery {
public:
    static constexpr Clock::Duration kGiveUpAfter = std::chrono::seconds(30);

    struct Actions {
        // Closes what is left of the session's capture; false when the session is not
        // recording any more (paused or stopping), and then nothing is waited for.
        std::function<bool()> close;
        // Opens the session's capture again; true when it records. Throws or returns false
        // to be tried again at the backend's next change.
        std::function<bool()> reopen;
        // The session lost its audio (true) or has it back (false).
        std::function<void(bool lost)> lostChanged;
        // kGiveUpAfter passed without a server: the owner should stop the session.
        std::function<void()> gaveUp;
    };

    CaptureRecovery(AudioBackend& backend, Clock& clock, Actions actions);
    ~CaptureRecovery();
    CaptureRecovery(const CaptureRecovery&) = delete;
    CaptureRecovery& operator=(const CaptureRecovery&) = delete;

    // A capture stream of the session failed. True when the sound server is gone (the
    // session now waits for it and the failure needs no report of its own); false when the
    // server is there and the failure is the caller's to report.
    bool streamFailed();
    // The session no longer records (a pause or a stop): no more waiting, and the lost
    // state, if any, is over. Returns once no action runs.
    void cancel();
    // For good: nothing runs after it returns, and the backend is not touched again (so a
    // session may be released after the backend, once it has stopped). Safe twice. Not
    // from inside an action.
    void stop();
    bool isLost() const;

private:
    void handleLoss(std::uint64_t capture);
    void handleDevicesChanged();
    void watchDeadline(std::stop_token stop, std::uint64_t generation, Clock::MonotonicTime deadline);
    void setLost(bool lost);

    AudioBackend& backend_;
    Clock& clock_;
    const Actions actions_;
    std::shared_ptr<HandlerGate> gate_ = std::make_shared<HandlerGate>();
    Signal<>::ConnectionId devicesConnection_ = 0;

    mutable std::mutex mutex_;
    bool lost_ = false;            // mutex_
    bool stopped_ = false;         // mutex_
    std::uint64_t generation_ = 0;  // mutex_: which loss the deadline watches
    // mutex_: which opening of the session's capture is current; a failure reported by the
    // streams of an earlier one changes nothing.
    std::uint64_t captureGeneration_ = 0;
    std::jthread deadline_;        // touched on the worker and by stop()

    SerialWorker worker_;  // last: stopped first
};

}  // namespace velory
