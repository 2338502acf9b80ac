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

    // Requires a JSON object whose "text" is a string; throws GroqAPIError::decodingFailed
    // (`sentSecret` masked in its texts).
    static GroqTranscriptionResponse decode(std::string_view json, std::string_view sentSecret = {});
    std::string encode() const;  // {"text": ...}

    // No status line: invalidResponse. A status outside 200 to 299: httpError with the
    // body (`sentSecret` masked in its description); a body that does not decode:
    // decodingFailed, `sentSecret` masked likewise. Otherwise the decoded text, as it came
    // (no trimming).
    static std::string textFromReply(const HttpResponse& response, std::string_view sentSecret = {});
};

}  // namespace velory
