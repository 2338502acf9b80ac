#include "VeloryCore/transcription/WhisperAPIClient.h"

#include "VeloryCore/transcription/GroqTranscriptionResponse.h"
#include "VeloryCore/transcription/MultipartForm.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkSession.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

namespace velory {

WhisperAPIClient::WhisperAPIClient(std::string endpoint, std::string apiKey, std::optional<std::string> modelOverride,
                                   std::shared_ptr<HttpSession> session,
                                   std::optional<Clock::Duration> requestTimeout)
    : endpoint_(std::move(endpoint)),
      apiKey_(std::move(apiKey)),
      modelOverride_(std::move(modelOverride)),
      session_(session ? std::move(session) : NetworkSession::shared()),
      requestTimeout_(requestTimeout) {}

std::string WhisperAPIClient::transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                                         std::stop_token stop) {
    return transcribe(audio, configuration, 1, std::move(stop));
}

std::string WhisperAPIClient::transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                                         int maxRetries, std::stop_token stop) {
    const std::string& model = modelOverride_ ? *modelOverride_ : configuration.model;
    return withRetry(
        maxRetries, std::chrono::milliseconds(250), false,
        [&] { return sendOnce(audio, model, configuration, stop); }, stop, session_->clock());
}

std::string WhisperAPIClient::sendOnce(std::span<const std::uint8_t> audio, std::string_view model,
                                       const WhisperConfiguration& configuration, std::stop_token stop) {
    const std::string boundary = makeMultipartBoundary("Velory-");
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {{"Authorization", "Bearer " + apiKey_},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = transcriptionUploadBody(boundary, audio, model, configuration);
    request.timeout = requestTimeout_;
    return GroqTranscriptionResponse::textFromReply(session_->send(request, std::move(stop)), apiKey_);
}

}  // namespace velory
