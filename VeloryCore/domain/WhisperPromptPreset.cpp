#include "VeloryCore/domain/WhisperPromptPreset.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velory {
namespace {

struct PresetText {
    std::string_view rawValue;
    std::string_view localizationKey;
    std::string_view promptText;
};

// Indexed by WhisperPromptPreset::Value. The sentences mix full-width Japanese punctuation
// with ASCII on purpose: they steer the recognizer's script and punctuation.
constexpr std::array<PresetText, 6> kPresets{{
    {"bilingual", "preset.bilingual",
     "こんにちは。Hello. 今日は、とても良い天気ですね。Today is a beautiful day. "
     "これから、音声入力を開始します。"},
    {"japaneseFormal", "preset.japanese_formal",
     "こんにちは。今日は、とても良い天気ですね。これから、音声入力を開始します。"},
    {"japaneseCasual", "preset.japanese_casual", "やあ、今日はいい天気だね。これから話すよ。"},
    {"japaneseTechnical", "preset.japanese_technical",
     "本日のアジェンダはAPI設計、TypeScript、CI/CDパイプラインについてです。"},
    {"english", "preset.english", "Hello. Today is a beautiful day. Let's begin the voice input session."},
    {"custom", "preset.custom", ""},
}};

}  // namespace

std::string_view WhisperPromptPreset::rawValue() const { return kPresets[value].rawValue; }

std::optional<WhisperPromptPreset> WhisperPromptPreset::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (kPresets[v].rawValue == text) return WhisperPromptPreset(v);
    return std::nullopt;
}

std::string_view WhisperPromptPreset::localizationKey() const { return kPresets[value].localizationKey; }

std::string_view WhisperPromptPreset::promptText() const { return kPresets[value].promptText; }

}  // namespace velory

NLOHMANN_JSON_NAMESPACE_BEGIN

void adl_serializer<velory::WhisperPromptPreset>::to_json(json& j, const velory::WhisperPromptPreset& preset) {
    j = std::string(preset.rawValue());
}

velory::WhisperPromptPreset adl_serializer<velory::WhisperPromptPreset>::from_json(const json& j) {
    const auto text = j.get<std::string>();
    const auto found = velory::WhisperPromptPreset::fromRawValue(text);
    if (!found) throw json::other_error::create(501, "unknown prompt preset \"" + text + "\"", &j);
    return *found;
}

NLOHMANN_JSON_NAMESPACE_END
