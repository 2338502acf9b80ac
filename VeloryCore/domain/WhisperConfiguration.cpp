#include "VeloryCore/domain/WhisperConfiguration.h"

#include "VeloryCore/domain/WhisperPromptPreset.h"

#include <nlohmann/json.hpp>

namespace velory {
namespace {

template <typename Json>
void encode(Json& j, const WhisperConfiguration& c) {
    // apiKey is left out on purpose: the JSON form must never carry a secret.
    j = Json::object();
    j["model"] = c.model;
    j["language"] = c.language;
    j["prompt"] = c.prompt;
    j["response_format"] = c.responseFormat;
}

template <typename Json>
void decode(const Json& j, WhisperConfiguration& c) {
    // at() throws on a missing key, get<std::string>() on a value of any other type.
    WhisperConfiguration decoded;
    decoded.model = j.at("model").template get<std::string>();
    decoded.language = j.at("language").template get<std::string>();
    decoded.prompt = j.at("prompt").template get<std::string>();
    decoded.responseFormat = j.at("response_format").template get<std::string>();
    c = std::move(decoded);
}

}  // namespace

std::string_view WhisperConfiguration::defaultPrompt() {
    return WhisperPromptPreset(WhisperPromptPreset::japaneseFormal).promptText();
}

const WhisperConfiguration& WhisperConfiguration::defaultConfiguration() {
    static const WhisperConfiguration configuration{
        .apiKey = "",
        .model = "whisper-large-v3-turbo",
        .language = "ja",
        .prompt = std::string(defaultPrompt()),
        .responseFormat = "json",
    };
    return configuration;
}

void to_json(nlohmann::json& j, const WhisperConfiguration& configuration) { encode(j, configuration); }
void to_json(nlohmann::ordered_json& j, const WhisperConfiguration& configuration) { encode(j, configuration); }
void from_json(const nlohmann::json& j, WhisperConfiguration& configuration) { decode(j, configuration); }
void from_json(const nlohmann::ordered_json& j, WhisperConfiguration& configuration) { decode(j, configuration); }

}  // namespace velory
