// The user's choice of AI correction: which model family runs it (CorrectionEngine) and what
// it does to the text (CorrectionMode), with the instruction texts and the system prompt that
// every correction provider sends to its model.
//
// Plain values, stored by raw value; every operation is pure and may be called from any
// thread. Display names are localization keys the application resolves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velory {

struct GlossaryEntry;

struct CorrectionEngine {
    enum Value : std::uint8_t { cloud, onDevice };
    constexpr CorrectionEngine(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 2> allCases{cloud, onDevice};
    std::string_view rawValue() const;
    static std::optional<CorrectionEngine> fromRawValue(std::string_view text);  // exact, case-sensitive
    std::string_view localizationKey() const;
    Value value;
};

struct CorrectionMode {
    enum Value : std::uint8_t { cleanup, formal, bullets, translate, custom };
    constexpr CorrectionMode(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 5> allCases{cleanup, formal, bullets, translate, custom};
    std::string_view rawValue() const;
    static std::optional<CorrectionMode> fromRawValue(std::string_view text);  // exact, case-sensitive
    std::string_view localizationKey() const;

    // The instruction text of this mode. `customPrompt` counts only for `custom`, where it
    // replaces the base text entirely (trimmed; empty falls back to the cleanup
    // instructions).
    std::string instructions(std::string_view customPrompt) const;

    // The complete system prompt: the instructions, then, when `outputLanguage` is a
    // language code ICU can name in English, the block that demands output in that
    // language, then, when the glossary is not empty, the preferred spellings one per line in
    // glossary order.
    std::string systemPrompt(std::string_view customPrompt, std::optional<std::string_view> outputLanguage,
                             std::span<const GlossaryEntry> glossary) const;

    Value value;
};

}  // namespace velory
