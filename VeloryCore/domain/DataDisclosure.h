// DataDisclosure: which outside services receive the user's audio and text under the
// current settings. The general settings page turns it into explanatory lines under the
// backend choice. A plain value; `disclosure` is pure and may be called from any thread.
#pragma once

#include "VeloryCore/domain/TranscriptionBackend.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velory {

struct DataDisclosure {
    struct Destination {
        enum Value : std::uint8_t {
            zemProxy,             // the application's own hosted transcription and chat service
            groq,                 // Groq
            cloudflareWorkersAI,  // Cloudflare Workers AI, to which the proxy service passes audio
            openAI,               // OpenAI
        };

        constexpr Destination(Value v) : value(v) {}
        constexpr operator Value() const { return value; }

        static constexpr std::array<Value, 4> allCases{zemProxy, groq, cloudflareWorkersAI, openAI};

        Value value;
    };

    std::vector<Destination> audio;  // services that receive the recorded audio, in order
    std::vector<Destination> text;   // services that receive transcript text for correction
    // Whether a failed network transcription falls back to the on-device model; no value
    // where that does not apply (the local backend).
    std::optional<bool> offlineFallsBackToLocal;
    bool proxyFallsBackToOwnKey = false;

    bool operator==(const DataDisclosure&) const = default;

    // `localFallback`: the offline fall-back switch as set (whether or not a model is
    // ready); `ownKeyFallback`: an own Groq key is stored; `openAIFallback`: an OpenAI key
    // is stored; `cloudCorrection`: correction is on, can run and uses the cloud engine.
    static DataDisclosure disclosure(TranscriptionBackend backend, bool localFallback, bool ownKeyFallback,
                                     bool openAIFallback, bool cloudCorrection);
};

}  // namespace velory
