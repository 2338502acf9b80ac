#include "VeloryCore/transcription/MultipartForm.h"

#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/support/Uuid.h"

namespace velory {
namespace {

void append(std::vector<std::uint8_t>& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

constexpr std::string_view crlf = "\r\n";

}  // namespace

std::string makeMultipartBoundary(std::string_view prefix) { return std::string(prefix) + Uuid::random().uuidString(); }

void appendFormField(std::vector<std::uint8_t>& body, std::string_view boundary, std::string_view name,
                     std::string_view value) {
    append(body, "--");
    append(body, boundary);
    append(body, crlf);
    append(body, "Content-Disposition: form-data; name=\"");
    append(body, name);
    append(body, "\"");
    append(body, crlf);
    append(body, crlf);
    append(body, value);
    append(body, crlf);
}

void appendFormEnd(std::vector<std::uint8_t>& body, std::string_view boundary) {
    append(body, "--");
    append(body, boundary);
    append(body, "--");
    append(body, crlf);
}

std::vector<std::uint8_t> transcriptionUploadBody(std::string_view boundary, std::span<const std::uint8_t> audio,
                                                  std::string_view model, const WhisperConfiguration& configuration) {
    std::vector<std::uint8_t> body;
    body.reserve(audio.size() + 512 + configuration.prompt.size());
    append(body, "--");
    append(body, boundary);
    append(body, crlf);
    append(body, "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"");
    append(body, crlf);
    append(body, "Content-Type: audio/wav");
    append(body, crlf);
    append(body, crlf);
    body.insert(body.end(), audio.begin(), audio.end());
    append(body, crlf);
    appendFormField(body, boundary, "model", model);
    if (!configuration.language.empty()) appendFormField(body, boundary, "language", configuration.language);
    if (!configuration.prompt.empty()) appendFormField(body, boundary, "prompt", configuration.prompt);
    appendFormField(body, boundary, "response_format", configuration.responseFormat);
    appendFormEnd(body, boundary);
    return body;
}

}  // namespace velory
