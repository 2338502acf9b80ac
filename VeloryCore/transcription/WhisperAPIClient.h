// WhisperAPIClient: transcribes a WAV recording through an OpenAI-compatible speech-to-text
// endpoint with a bearer key. The same class serves Groq (GroqAPI::transcriptionsURL(), no
// model override) and OpenAI (OpenAIAPI::transcriptionsURL(), model "whisper-1").
//
// Endpoint, key, model override and session are fixed at construction; the application
// core builds a new client per dictation and per session. One client may serve concurrent
// calls from any threads: each attempt builds its own boundary, body and request.
#pragma once

#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <memory>
#include <optional>
#include <string>

namespace velory {

class HttpSession;

class WhisperAPIClient final : public TranscriptionProvider {
public:
    // `modelOverride`, when present (even empty), replaces the configuration's model.
    // `session` null: NetworkSession::shared() as it is now, kept for the client's life.
    // The configuration's own apiKey is ignored; `apiKey` is sent. `requestTimeout`: how
    // long an upload may wait without a byte moving (the answer included); none: the
    // session's request timeout.
    WhisperAPIClient(std::string endpoint, std::string apiKey, std::optional<std::string> modelOverride = std::nullopt,
                     std::shared_ptr<HttpSession> session = nullptr,
                     std::optional<Clock::Duration> requestTimeout = std::nullopt);

    // One attempt, retried once after 0.25 s on HTTP 5xx or a lost connection.
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override;
    // The same with the number of retries given (0 or more).
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           int maxRetries, std::stop_token stop);
    // One attempt with a fresh boundary "Velory-<UUID>".
    std::string sendOnce(std::span<const std::uint8_t> audio, std::string_view model,
                         const WhisperConfiguration& configuration, std::stop_token stop);

    const std::string& endpoint() const { return endpoint_; }
    const std::optional<std::string>& modelOverride() const { return modelOverride_; }

private:
    const std::string endpoint_;
    const std::string apiKey_;
    const std::optional<std::string> modelOverride_;
    const std::shared_ptr<HttpSession> session_;
    const std::optional<Clock::Duration> requestTimeout_;
};

}  // namespace velory
