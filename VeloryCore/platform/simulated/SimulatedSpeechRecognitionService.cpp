#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"

#include <algorithm>

namespace velory {

bool SimulatedSpeechRecognitionService::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

std::vector<std::string> SimulatedSpeechRecognitionService::supportedLocales() {
    std::lock_guard lock(mutex_);
    return supported_;
}

std::vector<std::string> SimulatedSpeechRecognitionService::installedLocales() {
    std::lock_guard lock(mutex_);
    return installed_;
}

std::vector<std::string> SimulatedSpeechRecognitionService::reservedLocales() {
    std::lock_guard lock(mutex_);
    return reserved_;
}

bool SimulatedSpeechRecognitionService::reserveLocale(const std::string& localeIdentifier) {
    std::lock_guard lock(mutex_);
    ++reserveRequests_;
    if (reservationFailure_) std::rethrow_exception(reservationFailure_);
    if (reservationRefused_) return false;
    if (std::ranges::find(reserved_, localeIdentifier) == reserved_.end()) reserved_.push_back(localeIdentifier);
    return true;
}

void SimulatedSpeechRecognitionService::releaseLocale(const std::string& localeIdentifier) {
    std::lock_guard lock(mutex_);
    std::erase(reserved_, localeIdentifier);
    released_.push_back(localeIdentifier);
    changed_.notify_all();
}

std::shared_ptr<SpeechAssetInstallation> SimulatedSpeechRecognitionService::assetInstallationRequest(
    const std::string& localeIdentifier) {
    std::lock_guard lock(mutex_);
    if (installationRequestFailure_) std::rethrow_exception(installationRequestFailure_);
    if (std::ranges::find(installed_, localeIdentifier) != installed_.end()) return nullptr;
    auto installation = std::make_shared<SimulatedSpeechAssetInstallation>(
        localeIdentifier, [this, localeIdentifier] { markInstalled(localeIdentifier); });
    installations_.push_back(installation);
    changed_.notify_all();
    return installation;
}

std::shared_ptr<SpeechAnalyzer> SimulatedSpeechRecognitionService::makeAnalyzer(const std::string& localeIdentifier) {
    std::function<void(SimulatedSpeechAnalyzer&)> setup;
    {
        std::lock_guard lock(mutex_);
        if (noCompatibleAudioFormat_) return nullptr;
        setup = analyzerSetup_;
    }
    auto analyzer = std::make_shared<SimulatedSpeechAnalyzer>(localeIdentifier);
    if (setup) setup(*analyzer);
    std::lock_guard lock(mutex_);
    analyzers_.push_back(analyzer);
    changed_.notify_all();
    return analyzer;
}

void SimulatedSpeechRecognitionService::markInstalled(const std::string& localeIdentifier) {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(installed_, localeIdentifier) == installed_.end()) installed_.push_back(localeIdentifier);
}

void SimulatedSpeechRecognitionService::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void SimulatedSpeechRecognitionService::setSupportedLocales(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    supported_ = std::move(identifiers);
}

void SimulatedSpeechRecognitionService::setInstalledLocales(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(identifiers);
}

void SimulatedSpeechRecognitionService::setReservedLocales(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    reserved_ = std::move(identifiers);
}

void SimulatedSpeechRecognitionService::setReservationRefused(bool refused) {
    std::lock_guard lock(mutex_);
    reservationRefused_ = refused;
}

void SimulatedSpeechRecognitionService::setReservationFailure(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    reservationFailure_ = std::move(error);
}

void SimulatedSpeechRecognitionService::setInstallationRequestFailure(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    installationRequestFailure_ = std::move(error);
}

void SimulatedSpeechRecognitionService::setNoCompatibleAudioFormat(bool none) {
    std::lock_guard lock(mutex_);
    noCompatibleAudioFormat_ = none;
}

void SimulatedSpeechRecognitionService::setAnalyzerSetup(std::function<void(SimulatedSpeechAnalyzer&)> setup) {
    std::lock_guard lock(mutex_);
    analyzerSetup_ = std::move(setup);
}

int SimulatedSpeechRecognitionService::reserveRequests() const {
    std::lock_guard lock(mutex_);
    return reserveRequests_;
}

std::vector<std::string> SimulatedSpeechRecognitionService::releasedLocales() const {
    std::lock_guard lock(mutex_);
    return released_;
}

std::vector<std::shared_ptr<SimulatedSpeechAnalyzer>> SimulatedSpeechRecognitionService::analyzers() const {
    std::lock_guard lock(mutex_);
    return analyzers_;
}

std::shared_ptr<SimulatedSpeechAnalyzer> SimulatedSpeechRecognitionService::waitForAnalyzer(std::size_t index) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWaitLimit, [&] { return analyzers_.size() > index; })) return nullptr;
    return analyzers_[index];
}

std::shared_ptr<SimulatedSpeechAssetInstallation> SimulatedSpeechRecognitionService::waitForInstallation(
    std::size_t index) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWaitLimit, [&] { return installations_.size() > index; })) return nullptr;
    return installations_[index];
}

bool SimulatedSpeechRecognitionService::waitForReleases(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return released_.size() >= count; });
}

}  // namespace velory
