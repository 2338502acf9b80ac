// SpeechLocaleReservations: counts the users of each reserved speech model, so that the
// model stays reserved until the last live transcriber using it ends. A meeting runs two
// transcribers on one locale; the first to finish must not take the model from the other.
//
// A model already reserved when its first user arrives (reserved by an earlier run of
// the application, for example) is not ours to release and stays reserved.
//
// One instance per SpeechRecognitionService, shared by every transcriber built on it.
// Thread-safe. acquire() and release() block on the platform; they are serialised so
// that a release cannot race a new user of the same locale.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velory {

class SpeechRecognitionService;

class SpeechLocaleReservations {
public:
    explicit SpeechLocaleReservations(std::shared_ptr<SpeechRecognitionService> service);

    // Adds a user of the locale's model (BCP-47 identifier), reserving it on the platform
    // for the first user. False when the platform refuses; the platform's failure is
    // passed on.
    bool acquire(const std::string& localeIdentifier);

    // Ends one user; the last user's release ends a reservation this object made.
    void release(const std::string& localeIdentifier);

    int userCount(const std::string& localeIdentifier) const;

private:
    struct Entry {
        int users = 0;
        bool reservedHere = false;
    };

    const std::shared_ptr<SpeechRecognitionService> service_;
    mutable std::mutex platformMutex_;  // held across platform calls: serialises acquire/release
    std::map<std::string, Entry> entries_;
};

}  // namespace velory
