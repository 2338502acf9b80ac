#include "VeloryCore/transcription/GroqTranscriptionResponse.h"

#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/HttpResponse.h"

#include <nlohmann/json.hpp>

namespace velory {

GroqTranscriptionResponse GroqTranscriptionResponse::decode(std::string_view json, std::string_view sentSecret) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& error) {
        throw GroqAPIError::decodingFailed(error.what(), sentSecret);
    }
    if (!parsed.is_object()) throw GroqAPIError::decodingFailed("The reply is not a JSON object.");
    const auto text = parsed.find("text");
    if (text == parsed.end()) throw GroqAPIError::decodingFailed("The reply has no \"text\" key.");
    if (!text->is_string()) throw GroqAPIError::decodingFailed("The reply's \"text\" is not a string.");
    return GroqTranscriptionResponse{text->get<std::string>()};
}

std::string GroqTranscriptionResponse::encode() const { return nlohmann::json{{"text", text}}.dump(); }

std::string GroqTranscriptionResponse::textFromReply(const HttpResponse& response, std::string_view sentSecret) {
    if (!response.isHttp()) throw GroqAPIError::invalidResponse();
    if (!response.isSuccess()) throw GroqAPIError::httpError(response.statusCode, response.body, sentSecret);
    return decode(response.body, sentSecret).text;
}

}  // namespace velory
