#include "VeloryCore/transcription/ProxyTranscriptionProvider.h"

#include "VeloryCore/domain/PTTLatencyTrace.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqTranscriptionResponse.h"
#include "VeloryCore/transcription/MultipartForm.h"
#include "VeloryCore/transcription/ServiceNotConfiguredError.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/NetworkSession.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"
#include "VeloryCore/transcription/net/UploadStallWatchdog.h"

namespace velory {

ProxyTranscriptionProvider::ProxyTranscriptionProvider(std::string endpoint, std::string serviceKey,
                                                       std::shared_ptr<HttpSession> session,
                                                       Clock::Duration stallTimeout, FreshSession freshSession,
                                                       std::optional<Clock::Duration> requestTimeout)
    : endpoint_(std::move(endpoint)),
      serviceKey_(std::move(serviceKey)),
      session_(session ? std::move(session) : NetworkSession::shared()),
      stallTimeout_(stallTimeout),
      freshSession_(freshSession ? std::move(freshSession) : FreshSession(&NetworkSession::makeFresh)),
      requestTimeout_(requestTimeout) {}

std::string ProxyTranscriptionProvider::transcribe(std::span<const std::uint8_t> audio,
                                                   const WhisperConfiguration& configuration, std::stop_token stop) {
    if (endpoint_.empty()) throw ServiceNotConfiguredError("proxy service");
    const auto logger = log::logger("Proxy");
    try {
        return pass(*session_, audio, configuration, stop);
    } catch (const UploadStalledError&) {
        logger->info("Proxy upload stalled; retrying on a fresh connection");
        if (const auto trace = PTTLatencyTrace::current()) trace->recordUploadStall();
    } catch (const NetworkError& error) {
        // A timed-out connection is dropped: the next request opens a new one. No retry here.
        if (error.kind() == NetworkErrorKind::timedOut) (void)freshSession_();
        throw;
    }
    const auto fresh = freshSession_();
    try {
        return pass(*fresh, audio, configuration, stop);
    } catch (const UploadStalledError&) {
        logger->error("Proxy upload stalled again on a fresh connection");
        if (const auto trace = PTTLatencyTrace::current()) trace->recordUploadStall();
        throw NetworkError(NetworkErrorKind::timedOut, 0, "the upload stalled twice");
    }
}

std::string ProxyTranscriptionProvider::pass(HttpSession& session, std::span<const std::uint8_t> audio,
                                             const WhisperConfiguration& configuration, const std::stop_token& stop) {
    return withRetry(
        1, std::chrono::milliseconds(250), false, [&] { return attempt(session, audio, configuration, stop); }, stop,
        session.clock());
}

std::string ProxyTranscriptionProvider::attempt(HttpSession& session, std::span<const std::uint8_t> audio,
                                                const WhisperConfiguration& configuration, const std::stop_token& stop) {
    const std::string boundary = makeMultipartBoundary("VeloryProxy-");
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                       {std::string(ProxyAPI::serviceKeyHeader), serviceKey_}};
    request.body = transcriptionUploadBody(boundary, audio, configuration.model, configuration);
    request.timeout = requestTimeout_;

    const auto trace = PTTLatencyTrace::current();
    if (trace) trace->recordProxyAttempt();
    const HttpResponse response = dataWithStallWatchdog(session, request, stallTimeout_, stop);
    NetworkSession::markUsed(Clock::system().wallNow());
    if (trace && response.isHttp())
        if (const auto timing = response.header("Server-Timing")) trace->recordServerTiming(*timing);
    return GroqTranscriptionResponse::textFromReply(response, serviceKey_);
}

}  // namespace velory
