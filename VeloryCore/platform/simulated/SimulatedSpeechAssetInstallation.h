// SimulatedSpeechAssetInstallation: a scripted model download for tests. downloadAndInstall()
// blocks until the test completes or fails it; the test moves fractionCompleted meanwhile.
// On completion the locale is marked installed through the callback the service gives.
// All members are thread-safe.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace velory {

class SimulatedSpeechAssetInstallation final : public SpeechAssetInstallation {
public:
    static constexpr std::chrono::seconds kWaitLimit{120};

    SimulatedSpeechAssetInstallation(std::string localeIdentifier, std::function<void()> onInstalled);

    double fractionCompleted() const override;
    void downloadAndInstall(std::stop_token stop) override;

    void setFractionCompleted(double fraction);
    void complete();
    void fail(std::exception_ptr error);

    const std::string& localeIdentifier() const { return localeIdentifier_; }
    bool waitUntilRunning() const;

private:
    const std::string localeIdentifier_;
    const std::function<void()> onInstalled_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    double fraction_ = 0;
    bool running_ = false;
    bool completed_ = false;
    std::exception_ptr failure_;
};

}  // namespace velory
