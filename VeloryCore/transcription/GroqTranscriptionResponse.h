// GroqTranscriptionResponse: the JSON reply of an OpenAI-compatible transcription endpoint,
// {"text": "..."}; other keys are ignored. And the one rule by which every transcription
// client judges a reply.
#pragma once

#include <string>
#include <string_view>

namespace velory {

struct HttpResponse;

struct GroqTranscriptionResponse {
    std::string text;

    bool operator==(const GroqTranscriptionResponse&) const = default;

    // Requires a JSON object whose "text" is a string; throws GroqAPIError::decodingFailed.
    static GroqTranscriptionResponse decode(std::string_view json);
    std::string encode() const;  // {"text": ...}

    // No status line: invalidResponse. A status outside 200 to 299: httpError with the
    // body (`sentSecret` masked in its description). Otherwise the decoded text, as it came
    // (no trimming).
    static std::string textFromReply(const HttpResponse& response, std::string_view sentSecret = {});
};

}  // namespace velory
