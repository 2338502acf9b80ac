// TranscriptionMode: how dictations are transcribed: the proxy service with the user's
// service key, Groq with the user's own key (OpenAI behind it), or Whisper on this machine.
// Stored by raw value; a stored text is read through TranscriptionBackend::fromStoredValue,
// whose cases are the same. A plain value; displayName() needs the GUI thread's translator.
#pragma once

#include "VeloryCore/domain/TranscriptionBackend.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velory::app {

struct TranscriptionMode {
    enum Value : std::uint8_t { proxy, cloud, local };

    constexpr TranscriptionMode(Value v) : value(v) {}
    constexpr TranscriptionMode(TranscriptionBackend backend)
        : value(backend == TranscriptionBackend::cloud   ? cloud
                : backend == TranscriptionBackend::local ? local
                                                         : proxy) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{proxy, cloud, local};

    // "proxy", "cloud", "local".
    std::string_view rawValue() const;
    // Exactly one of the three raw values; anything else gives none.
    static std::optional<TranscriptionMode> fromRawValue(std::string_view text);
    // "general.mode_proxy", "general.mode_cloud", "general.mode_local".
    const char* localizationKey() const;
    QString displayName() const;

    // Whether this build can use the mode: the proxy service only when the build names one.
    bool isAvailable() const;
    // Why it cannot ("mode.proxy_unavailable"); null for an available mode.
    const char* unavailableReasonKey() const;

    Value value;
};

}  // namespace velory::app
