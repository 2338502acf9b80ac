// WhisperPromptPreset: the user's choice of initial prompt for speech-to-text. Five fixed
// sample sentences set the style and script of the transcript; `custom` stands for the
// user's own text, which the caller substitutes. The preset is stored by its raw value.
// A plain value; every member may be called from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velory {

struct WhisperPromptPreset {
    enum Value : std::uint8_t { bilingual, japaneseFormal, japaneseCasual, japaneseTechnical, english, custom };

    constexpr WhisperPromptPreset(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // Declaration order, which is also the order of the rows on the prompt settings page.
    static constexpr std::array<Value, 6> allCases{bilingual,         japaneseFormal, japaneseCasual,
                                                   japaneseTechnical, english,        custom};

    // The case name ("japaneseFormal").
    std::string_view rawValue() const;
    // Exact, case-sensitive match against the six case names; anything else gives no preset.
    static std::optional<WhisperPromptPreset> fromRawValue(std::string_view text);
    // Display names are localization keys ("preset.japanese_formal"); the app resolves them.
    std::string_view localizationKey() const;
    // The sample sentence sent as the initial prompt; empty for `custom`.
    std::string_view promptText() const;

    Value value;
};

}  // namespace velory

// JSON form: the raw value as a string. Decoding text that names no preset throws
// nlohmann::json::exception. A serializer rather than from_json because a preset has no
// default value to decode into.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<velory::WhisperPromptPreset> {
    static void to_json(json& j, const velory::WhisperPromptPreset& preset);
    static velory::WhisperPromptPreset from_json(const json& j);
};
NLOHMANN_JSON_NAMESPACE_END
