#include "VeloryCore/sessions/CaptureRecovery.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/Log.h"

namespace velory {

CaptureRecovery::CaptureRecovery(AudioBackend& backend, Clock& clock, Actions actions)
    : backend_(backend), clock_(clock), actions_(std::move(actions)) {
    devicesConnection_ = backend_.devicesChanged().connect([this, gate = gate_] {
        gate->run([&] { worker_.post([this] { handleDevicesChanged(); }); });
    });
}

CaptureRecovery::~CaptureRecovery() { stop(); }

void CaptureRecovery::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    // The listener may still be running on the backend's notifier: the gate waits for it.
    backend_.devicesChanged().disconnect(devicesConnection_);
    gate_->close();
    worker_.stop();
    if (deadline_.joinable()) {
        deadline_.request_stop();
        deadline_.join();
    }
}

bool CaptureRecovery::streamFailed() {
    if (backend_.isServerConnected()) return false;
    std::uint64_t capture = 0;
    {
        std::lock_guard lock(mutex_);
        capture = captureGeneration_;
    }
    gate_->run([&] { worker_.post([this, capture] { handleLoss(capture); }); });
    return true;
}

void CaptureRecovery::cancel() {
    gate_->run([&] {
        worker_.post([this] {
            if (deadline_.joinable()) {
                deadline_.request_stop();
                deadline_.join();
            }
            {
                // A failure of the streams open before (a pause, a stop) is old news now.
                std::lock_guard lock(mutex_);
                ++captureGeneration_;
            }
            setLost(false);
        });
        worker_.drain();
    });
}

bool CaptureRecovery::isLost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void CaptureRecovery::setLost(bool lost) {
    {
        std::lock_guard lock(mutex_);
        if (lost_ == lost) return;
        lost_ = lost;
        if (lost) ++generation_;
    }
    if (actions_.lostChanged) actions_.lostChanged(lost);
}

void CaptureRecovery::handleLoss(std::uint64_t capture) {
    {
        // The other stream of the session, failing with the same server, or a stream that
        // was already replaced by the time this runs.
        std::lock_guard lock(mutex_);
        if (lost_ || capture != captureGeneration_) return;
    }
    log::logger("CaptureRecovery")->warn("The sound server went away while recording; waiting for it");
    if (!actions_.close()) return;
    // Counted from the loss, before anyone hears of it: whoever sees the lost state and
    // moves the clock on by kGiveUpAfter has passed the deadline.
    const Clock::MonotonicTime deadline = clock_.now() + kGiveUpAfter;
    setLost(true);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    if (deadline_.joinable()) {
        deadline_.request_stop();
        deadline_.join();
    }
    deadline_ = std::jthread(
        [this, generation, deadline](std::stop_token stop) { watchDeadline(stop, generation, deadline); });
    // The server may have come back while capture was closing, its notice already passed.
    handleDevicesChanged();
}

void CaptureRecovery::handleDevicesChanged() {
    if (!isLost() || !backend_.isServerConnected()) return;
    bool reopened = false;
    try {
        reopened = actions_.reopen();
    } catch (const std::exception& error) {
        // The server is back but not ready (its devices still coming up): the next change
        // tries again.
        log::logger("CaptureRecovery")->info("Capture could not be reopened yet: {}", SecretRedactor::redact(error.what()));
    }
    if (!reopened) return;
    {
        std::lock_guard lock(mutex_);
        ++captureGeneration_;
    }
    log::logger("CaptureRecovery")->info("Capture reopened after the sound server came back");
    if (deadline_.joinable()) deadline_.request_stop();  // joined at the next loss or stop
    setLost(false);
}

void CaptureRecovery::watchDeadline(std::stop_token stop, std::uint64_t generation, Clock::MonotonicTime deadline) {
    if (!clock_.sleepUntil(deadline, stop)) return;
    gate_->run([&] {
        worker_.post([this, generation] {
            {
                std::lock_guard lock(mutex_);
                if (!lost_ || generation != generation_) return;
            }
            log::logger("CaptureRecovery")->warn("No sound server for {} s; ending the session",
                                                 std::chrono::duration_cast<std::chrono::seconds>(kGiveUpAfter).count());
            if (actions_.gaveUp) actions_.gaveUp();
        });
    });
}

}  // namespace velory
