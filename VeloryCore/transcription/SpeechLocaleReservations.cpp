#include "VeloryCore/transcription/SpeechLocaleReservations.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/support/Log.h"

#include <algorithm>

namespace velory {

SpeechLocaleReservations::SpeechLocaleReservations(std::shared_ptr<SpeechRecognitionService> service)
    : service_(std::move(service)) {}

bool SpeechLocaleReservations::acquire(const std::string& localeIdentifier) {
    std::lock_guard lock(platformMutex_);
    auto found = entries_.find(localeIdentifier);
    if (found != entries_.end()) {
        ++found->second.users;
        return true;
    }
    const std::vector<std::string> reserved = service_->reservedLocales();
    if (std::ranges::find(reserved, localeIdentifier) != reserved.end()) {
        entries_[localeIdentifier] = Entry{1, false};
        return true;
    }
    if (!service_->reserveLocale(localeIdentifier)) return false;
    entries_[localeIdentifier] = Entry{1, true};
    return true;
}

void SpeechLocaleReservations::release(const std::string& localeIdentifier) {
    std::lock_guard lock(platformMutex_);
    auto found = entries_.find(localeIdentifier);
    if (found == entries_.end()) return;
    if (--found->second.users > 0) return;
    const bool reservedHere = found->second.reservedHere;
    entries_.erase(found);
    if (!reservedHere) return;
    // Nobody waits on the answer: a release that fails leaves the platform to reclaim it.
    try {
        service_->releaseLocale(localeIdentifier);
    } catch (const std::exception&) {
        log::logger("LiveTranscriber")->error("Releasing the speech model for {} failed", localeIdentifier);
    }
}

int SpeechLocaleReservations::userCount(const std::string& localeIdentifier) const {
    std::lock_guard lock(platformMutex_);
    auto found = entries_.find(localeIdentifier);
    return found == entries_.end() ? 0 : found->second.users;
}

}  // namespace velory
