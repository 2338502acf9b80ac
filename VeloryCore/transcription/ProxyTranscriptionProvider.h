// ProxyTranscriptionProvider: the TranscriptionProvider of the proxy mode. Uploads one WAV
// recording to the application's hosted service, authenticated with the user's service key
// in the service's own header (never Authorization, never logged), and returns the text
// as the service gave it.
//
// Tuned for dictation latency on poor networks: the upload is watched for stalls; a stalled
// series of attempts is repeated once on a brand-new session (a stalled connection tends to
// stay stalled); HTTP 5xx and lost connections are retried once after 0.25 s; a request
// timeout replaces the shared session so the next request opens a new connection. Each
// attempt, stall and "Server-Timing" reply header is recorded on the current latency trace
// when one is bound.
//
// Fields are fixed at construction; one instance may serve concurrent calls from any threads.
#pragma once

#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velory {

class HttpSession;

class ProxyTranscriptionProvider final : public TranscriptionProvider {
public:
    using FreshSession = std::function<std::shared_ptr<HttpSession>()>;

    // `endpoint`: the service's "/v1/transcribe" URL (ProxyAPI::transcribeURL()); empty when
    // the build has no proxy service, and then every call throws ServiceNotConfiguredError.
    // `session` null: NetworkSession::shared() as it is now. `freshSession` null:
    // NetworkSession::makeFresh, which also installs the new session as the shared one.
    // `requestTimeout`: how long an upload may wait without a byte moving (the answer
    // included); none: the session's request timeout.
    ProxyTranscriptionProvider(std::string endpoint, std::string serviceKey, std::shared_ptr<HttpSession> session = nullptr,
                               Clock::Duration stallTimeout = std::chrono::seconds(3),
                               FreshSession freshSession = nullptr,
                               std::optional<Clock::Duration> requestTimeout = std::nullopt);

    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override;

private:
    std::string pass(HttpSession& session, std::span<const std::uint8_t> audio,
                     const WhisperConfiguration& configuration, const std::stop_token& stop);
    std::string attempt(HttpSession& session, std::span<const std::uint8_t> audio,
                        const WhisperConfiguration& configuration, const std::stop_token& stop);

    const std::string endpoint_;
    const std::string serviceKey_;
    const std::shared_ptr<HttpSession> session_;
    const Clock::Duration stallTimeout_;
    const FreshSession freshSession_;
    const std::optional<Clock::Duration> requestTimeout_;
};

}  // namespace velory
