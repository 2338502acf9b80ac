#include "tests/fakes/ScriptedTranscriptionProvider.h"

#include <stdexcept>
#include <utility>

namespace velory::test {

ScriptedTranscriptionProvider::ScriptedTranscriptionProvider(std::vector<Outcome> script)
    : script_(std::move(script)) {
    if (script_.empty()) throw std::invalid_argument("a script needs at least one outcome");
}

std::string ScriptedTranscriptionProvider::transcribe(std::span<const std::uint8_t> audio,
                                                      const WhisperConfiguration& configuration, std::stop_token) {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        outcome = script_[std::min(calls_.size(), script_.size() - 1)];
        calls_.push_back({std::vector<std::uint8_t>(audio.begin(), audio.end()), configuration});
    }
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    return std::get<std::string>(outcome);
}

std::vector<ScriptedTranscriptionProvider::Call> ScriptedTranscriptionProvider::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int ScriptedTranscriptionProvider::callCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(calls_.size());
}

}  // namespace velory::test
