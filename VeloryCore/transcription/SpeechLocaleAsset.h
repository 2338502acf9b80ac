// SpeechLocaleAsset and AssetStatus: a locale of the live dictation recogniser with the
// installation status of its speech model, as the speech asset manager lists them. Plain
// values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace velory {

class AssetStatus {
public:
    enum class Kind : std::uint8_t { ready, downloadRequired, downloading, unavailable };

    // The model is installed.
    static AssetStatus ready() { return AssetStatus(Kind::ready, 0, {}); }
    // Supported but not installed.
    static AssetStatus downloadRequired() { return AssetStatus(Kind::downloadRequired, 0, {}); }
    // An installation runs; `progress` is the fraction completed, 0 to 1.
    static AssetStatus downloading(double progress) { return AssetStatus(Kind::downloading, progress, {}); }
    // The locale cannot be installed, with a text saying why.
    static AssetStatus unavailable(std::string reason) { return AssetStatus(Kind::unavailable, 0, std::move(reason)); }

    Kind kind() const { return kind_; }
    double progress() const { return progress_; }           // downloading only
    const std::string& reason() const { return reason_; }    // unavailable only

    // Equal when case and payload are equal (the factories leave other payloads empty).
    bool operator==(const AssetStatus&) const = default;

private:
    AssetStatus(Kind kind, double progress, std::string reason)
        : kind_(kind), progress_(progress), reason_(std::move(reason)) {}

    Kind kind_;
    double progress_;
    std::string reason_;
};

// Lists of assets are keyed by `localeIdentifier`.
struct SpeechLocaleAsset {
    std::string localeIdentifier;  // BCP-47, e.g. "ja-JP"
    std::string displayName;       // in the user's language, or the identifier when it has no name
    AssetStatus status = AssetStatus::downloadRequired();

    bool operator==(const SpeechLocaleAsset&) const = default;
};

}  // namespace velory
