#include "VeloryCore/platform/simulated/SimulatedSpeechAssetInstallation.h"

#include "VeloryCore/support/Cancellation.h"

namespace velory {

SimulatedSpeechAssetInstallation::SimulatedSpeechAssetInstallation(std::string localeIdentifier,
                                                                   std::function<void()> onInstalled)
    : localeIdentifier_(std::move(localeIdentifier)), onInstalled_(std::move(onInstalled)) {}

double SimulatedSpeechAssetInstallation::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    return fraction_;
}

void SimulatedSpeechAssetInstallation::downloadAndInstall(std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        running_ = true;
        changed_.notify_all();
        if (!changed_.wait(lock, stop, [&] { return completed_ || failure_; })) throw CancellationError();
        if (failure_) std::rethrow_exception(failure_);
    }
    if (onInstalled_) onInstalled_();
}

void SimulatedSpeechAssetInstallation::setFractionCompleted(double fraction) {
    std::lock_guard lock(mutex_);
    fraction_ = fraction;
}

void SimulatedSpeechAssetInstallation::complete() {
    std::lock_guard lock(mutex_);
    fraction_ = 1;
    completed_ = true;
    changed_.notify_all();
}

void SimulatedSpeechAssetInstallation::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
    changed_.notify_all();
}

bool SimulatedSpeechAssetInstallation::waitUntilRunning() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return running_; });
}

}  // namespace velory
