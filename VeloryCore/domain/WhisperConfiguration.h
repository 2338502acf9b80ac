// WhisperConfiguration: the request parameters handed, with the WAV audio, to every
// transcription provider. The app core builds one per dictation and per session; session
// pipelines copy it and change only the prompt per chunk. A plain value record.
//
// Its JSON form is an object with "model", "language", "prompt" and "response_format", in
// that order. The account key is never encoded, so a configuration can be logged or
// persisted in JSON without leaking it; decoding yields an empty key.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace velory {

struct WhisperConfiguration {
    std::string apiKey;          // empty when the provider carries its own key
    std::string model;           // for example "whisper-large-v3-turbo"
    std::string language;        // ISO 639-1 code; empty lets the service detect it
    std::string prompt;          // initial prompt; may be empty
    std::string responseFormat;  // every builder uses "json"

    bool operator==(const WhisperConfiguration&) const = default;

    // The japaneseFormal preset's sample sentence.
    static std::string_view defaultPrompt();
    // Empty key, "whisper-large-v3-turbo", "ja", defaultPrompt(), "json"; built once.
    static const WhisperConfiguration& defaultConfiguration();
};

// Decoding requires all four keys, each a string, and throws nlohmann::json::exception
// otherwise; `apiKey` comes back empty. ordered_json keeps the keys in their written order.
void to_json(nlohmann::json& j, const WhisperConfiguration& configuration);
void to_json(nlohmann::ordered_json& j, const WhisperConfiguration& configuration);
void from_json(const nlohmann::json& j, WhisperConfiguration& configuration);
void from_json(const nlohmann::ordered_json& j, WhisperConfiguration& configuration);

}  // namespace velory
