// SimulatedSpeechRecognitionService: the speech recognition port as tests script it:
// which locales are supported, installed and reserved, whether reserving is refused or
// fails, whether analyzers can be made, and the analyzers and installations handed out,
// which the test then drives. Every member is thread-safe.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechAssetInstallation.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace velory {

class SimulatedSpeechRecognitionService final : public SpeechRecognitionService {
public:
    static constexpr std::chrono::seconds kWaitLimit{120};

    bool isAvailable() const override;
    std::vector<std::string> supportedLocales() override;
    std::vector<std::string> installedLocales() override;
    std::vector<std::string> reservedLocales() override;
    bool reserveLocale(const std::string& localeIdentifier) override;
    void releaseLocale(const std::string& localeIdentifier) override;
    std::shared_ptr<SpeechAssetInstallation> assetInstallationRequest(
        const std::string& localeIdentifier) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(const std::string& localeIdentifier) override;

    // Script.
    void setAvailable(bool available);
    void setSupportedLocales(std::vector<std::string> identifiers);
    void setInstalledLocales(std::vector<std::string> identifiers);
    void setReservedLocales(std::vector<std::string> identifiers);
    void setReservationRefused(bool refused);
    void setReservationFailure(std::exception_ptr error);
    void setInstallationRequestFailure(std::exception_ptr error);
    void setNoCompatibleAudioFormat(bool none);
    // Runs on every new analyzer before it is handed out (to script failures up front).
    void setAnalyzerSetup(std::function<void(SimulatedSpeechAnalyzer&)> setup);

    // Observation.
    int reserveRequests() const;
    std::vector<std::string> releasedLocales() const;  // every release, in order
    std::vector<std::shared_ptr<SimulatedSpeechAnalyzer>> analyzers() const;
    // The index-th analyzer made (0 first), waiting until it exists; nullptr on give-up.
    std::shared_ptr<SimulatedSpeechAnalyzer> waitForAnalyzer(std::size_t index) const;
    std::shared_ptr<SimulatedSpeechAssetInstallation> waitForInstallation(std::size_t index) const;
    bool waitForReleases(std::size_t count) const;

private:
    void markInstalled(const std::string& localeIdentifier);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool available_ = true;
    std::vector<std::string> supported_;
    std::vector<std::string> installed_;
    std::vector<std::string> reserved_;
    bool reservationRefused_ = false;
    std::exception_ptr reservationFailure_;
    std::exception_ptr installationRequestFailure_;
    bool noCompatibleAudioFormat_ = false;
    std::function<void(SimulatedSpeechAnalyzer&)> analyzerSetup_;
    int reserveRequests_ = 0;
    std::vector<std::string> released_;
    std::vector<std::shared_ptr<SimulatedSpeechAnalyzer>> analyzers_;
    std::vector<std::shared_ptr<SimulatedSpeechAssetInstallation>> installations_;
};

}  // namespace velory
