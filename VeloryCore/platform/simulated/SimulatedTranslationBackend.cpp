#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"

#include "VeloryCore/support/Cancellation.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace velory {

class SimulatedTranslationBackend::Session final : public TranslationSession {
public:
    Session(std::shared_ptr<SimulatedTranslationBackend> backend, TranslationConfiguration configuration, int number)
        : backend_(std::move(backend)), configuration_(std::move(configuration)), number_(number) {}

    void prepare(std::stop_token stop) override {
        bool failed = false;
        std::string message;
        backend_->enter(call(Call::prepare, {}), failed, message, stop);
        if (failed) throw TranslationError(message);
    }

    std::string translate(const std::string& text, std::stop_token stop) override {
        bool failed = false;
        std::string message;
        backend_->enter(call(Call::translate, text), failed, message, stop);
        if (failed) throw TranslationError(message);
        Output output;
        {
            std::lock_guard lock(backend_->mutex_);
            output = backend_->output_;
        }
        if (output) return output(configuration_, text);
        return "[" + configuration_.target() + "] " + text;
    }

private:
    Call call(Call::Kind kind, const std::string& text) const {
        return Call{kind, number_, configuration_.source(), configuration_.target(), text, std::this_thread::get_id()};
    }

    std::shared_ptr<SimulatedTranslationBackend> backend_;
    TranslationConfiguration configuration_;
    int number_;
};

void SimulatedTranslationBackend::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void SimulatedTranslationBackend::setSupportedLanguages(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    languages_ = std::move(identifiers);
}

void SimulatedTranslationBackend::setStatus(const std::string& source, const std::string& target,
                                            TranslationPairStatus status) {
    std::lock_guard lock(mutex_);
    statuses_.insert_or_assign({source, target}, status);
}

void SimulatedTranslationBackend::setFallbackStatus(TranslationPairStatus status) {
    std::lock_guard lock(mutex_);
    fallback_ = status;
}

void SimulatedTranslationBackend::setLanguagePackLocation(std::optional<std::string> location) {
    std::lock_guard lock(mutex_);
    languagePackLocation_ = std::move(location);
}

void SimulatedTranslationBackend::setOutput(Output output) {
    std::lock_guard lock(mutex_);
    output_ = std::move(output);
}

void SimulatedTranslationBackend::failTranslations(int count, std::string message) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) translationFailures_.push_back(message);
}

void SimulatedTranslationBackend::failPreparations(int count, std::string message) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) preparationFailures_.push_back(message);
}

void SimulatedTranslationBackend::holdTranslations(bool hold) {
    std::lock_guard lock(mutex_);
    holdTranslations_ = hold;
    changed_.notify_all();
}

void SimulatedTranslationBackend::holdPreparations(bool hold) {
    std::lock_guard lock(mutex_);
    holdPreparations_ = hold;
    changed_.notify_all();
}

void SimulatedTranslationBackend::holdStatusQueries(std::size_t count) {
    std::lock_guard lock(mutex_);
    statusHoldsLeft_ = count;
}

void SimulatedTranslationBackend::releaseStatusQueries() {
    std::lock_guard lock(mutex_);
    statusHoldsLeft_ = 0;
    ++statusReleases_;
    changed_.notify_all();
}

void SimulatedTranslationBackend::waitUntilHeld(Call::Kind kind, std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return heldCountLocked(kind) >= count; }))
        throw std::runtime_error("waited a minute for " + std::to_string(count) + " held calls, " +
                                 std::to_string(heldCountLocked(kind)) + " came");
}

std::size_t SimulatedTranslationBackend::heldCount(Call::Kind kind) const {
    std::lock_guard lock(mutex_);
    return heldCountLocked(kind);
}

std::size_t SimulatedTranslationBackend::heldCountLocked(Call::Kind kind) const {
    switch (kind) {
    case Call::prepare:
        return heldPreparations_;
    case Call::translate:
        return heldTranslations_;
    case Call::status:
        break;
    }
    return heldStatuses_;
}

std::vector<SimulatedTranslationBackend::Call> SimulatedTranslationBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<TranslationConfiguration> SimulatedTranslationBackend::sessionsMade() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

bool SimulatedTranslationBackend::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

std::vector<std::string> SimulatedTranslationBackend::supportedLanguages() const {
    std::lock_guard lock(mutex_);
    return languages_;
}

TranslationPairStatus SimulatedTranslationBackend::status(const std::string& source, const std::string& target) const {
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{Call::status, 0, source, target, {}, std::this_thread::get_id()});
    if (statusHoldsLeft_ > 0) {
        --statusHoldsLeft_;
        ++heldStatuses_;
        changed_.notify_all();
        const std::uint64_t release = statusReleases_;
        changed_.wait(lock, [&] { return statusReleases_ != release; });
        --heldStatuses_;
        changed_.notify_all();
    }
    const auto found = statuses_.find({source, target});
    return found == statuses_.end() ? fallback_ : found->second;
}

std::shared_ptr<TranslationSession> SimulatedTranslationBackend::makeSession(
    const TranslationConfiguration& configuration) {
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        sessions_.push_back(configuration);
        number = static_cast<int>(sessions_.size());
    }
    return std::make_shared<Session>(shared_from_this(), configuration, number);
}

std::optional<std::string> SimulatedTranslationBackend::languagePackLocation() const {
    std::lock_guard lock(mutex_);
    return languagePackLocation_;
}

void SimulatedTranslationBackend::enter(Call call, bool& failed, std::string& message, std::stop_token stop) {
    const bool preparing = call.kind == Call::prepare;
    std::unique_lock lock(mutex_);
    calls_.push_back(std::move(call));
    bool& hold = preparing ? holdPreparations_ : holdTranslations_;
    std::size_t& held = preparing ? heldPreparations_ : heldTranslations_;
    if (hold) {
        ++held;
        changed_.notify_all();
        const bool released = changed_.wait(lock, stop, [&] { return !hold; });
        --held;
        changed_.notify_all();
        if (!released) throw CancellationError();
    }
    throwIfStopRequested(stop);
    std::deque<std::string>& failures = preparing ? preparationFailures_ : translationFailures_;
    if (!failures.empty()) {
        failed = true;
        message = std::move(failures.front());
        failures.pop_front();
    }
}

}  // namespace velory
