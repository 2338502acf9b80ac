// TranscriptionBackend: the transcription backend the user picked, as stored in the
// settings under its raw value. A plain value; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velory {

struct TranscriptionBackend {
    enum Value : std::uint8_t {
        proxy,  // the application's own hosted service, with the user's service key
        cloud,  // Groq's speech-to-text API with the user's own key
        local,  // the on-device Whisper model
    };

    constexpr TranscriptionBackend(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{proxy, cloud, local};

    // "proxy", "cloud", "local": what is written back to the settings.
    std::string_view rawValue() const;
    // Exactly "cloud" or "local" pick those; any other text, and no stored value at all,
    // give `proxy`, so a damaged setting falls back to the default backend.
    static TranscriptionBackend fromStoredValue(std::optional<std::string_view> storedValue);

    Value value;
};

}  // namespace velory
