// ScriptedTranscriptionProvider: a TranscriptionProvider that answers each call with the
// next scripted outcome (a text or an error; the last one repeats) and records what it was
// given. Safe to call from several threads.
#pragma once

#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <exception>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace velory::test {

class ScriptedTranscriptionProvider final : public TranscriptionProvider {
public:
    using Outcome = std::variant<std::string, std::exception_ptr>;

    explicit ScriptedTranscriptionProvider(std::vector<Outcome> script);

    template <typename Error>
    static Outcome fails(Error error) {
        return std::make_exception_ptr(std::move(error));
    }

    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override;

    struct Call {
        std::vector<std::uint8_t> audio;
        WhisperConfiguration configuration;
    };
    std::vector<Call> calls() const;
    int callCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<Outcome> script_;
    std::vector<Call> calls_;
};

}  // namespace velory::test
