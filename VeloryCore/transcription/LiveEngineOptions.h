// The live engines offered to meetings and monologues, and their availability on this
// machine at this moment. LiveEngineKind is stored by raw value; the live-engine picker
// lists every LiveEngineOption and explains each UnavailableReason in its own words (the
// core attaches no text to a reason). Plain values and pure rules; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velory {

struct LiveEngineKind {
    enum Value : std::uint8_t {
        appleNative,     // the platform's live dictation transcriber, one per channel
        whisperChunked,  // chunks sent to the dictation mode's transcription provider
    };

    constexpr LiveEngineKind(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 2> allCases{appleNative, whisperChunked};

    std::string_view rawValue() const;
    // Exact, case-sensitive; any other text gives no kind and callers keep their default.
    static std::optional<LiveEngineKind> fromRawValue(std::string_view text);

    Value value;
};

struct LiveEngineOption {
    struct UnavailableReason {
        enum Value : std::uint8_t {
            requiresMacOS26,          // the system lacks the live transcriber altogether
            speechAssetNotInstalled,  // the selected recognition locale's speech model is missing
            offlineAndNoLocalModel,   // no network and no on-device Whisper model to fall back on
        };

        constexpr UnavailableReason(Value v) : value(v) {}
        constexpr operator Value() const { return value; }

        static constexpr std::array<Value, 3> allCases{requiresMacOS26, speechAssetNotInstalled,
                                                       offlineAndNoLocalModel};

        Value value;
    };

    LiveEngineKind kind;
    bool isAvailable = false;
    std::optional<UnavailableReason> unavailableReason;  // no value exactly when available

    bool operator==(const LiveEngineOption&) const = default;
};

class LiveEngineAvailability {
public:
    LiveEngineAvailability() = delete;

    // Always two options, appleNative then whisperChunked. `isMacOS26`: the system has the
    // live transcriber; `speechAssetInstalled`: its model for the user's recognition locale
    // is installed (false where the transcriber is missing); `isOnline`: current network
    // connectivity; `hasLocalModel`: the selected on-device Whisper model is downloaded.
    static std::vector<LiveEngineOption> options(bool isMacOS26, bool speechAssetInstalled, bool isOnline,
                                                 bool hasLocalModel);

    // The preferred kind when it is offered and available, else the first available kind,
    // else none.
    static std::optional<LiveEngineKind> resolve(std::optional<LiveEngineKind> preferred,
                                                 const std::vector<LiveEngineOption>& options);
};

}  // namespace velory
