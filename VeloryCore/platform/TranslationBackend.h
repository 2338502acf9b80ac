// TranslationBackend: the port to the desktop's on-device translation engine, which live
// translation of meetings and monologues uses. What it asks of the engine:
// - whether translation exists at all on this machine (when not, the windows show no
//   translation controls, as on a desktop without the feature);
// - the languages it can translate, and for a pair of them whether the pair is installed,
//   could be after a download, or cannot be done;
// - a session for a configuration (an optional source and a target language), which is
//   prepared once and then translates one text at a time;
// - optionally, the place where the user manages its language packs.
// Languages are BCP 47 identifiers ("en", "zh-Hant", "pt-BR").
//
// One place builds a backend (Linux or simulated) and shares it. Every member may be called
// from any thread; sessions' blocking calls take a stop token and end soon after stop is
// requested.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velory {

struct TranslationPairStatus {
    enum Value : std::uint8_t {
        installed,   // ready to translate now
        supported,   // can translate after its language pack is downloaded
        unsupported, // cannot translate this pair
        downloading  // its language pack is being downloaded
    };
    constexpr TranslationPairStatus(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 4> allCases{installed, supported, unsupported, downloading};
    std::string_view rawValue() const;
    static std::optional<TranslationPairStatus> fromRawValue(std::string_view text);
    Value value;
};

// What a session is for. Two configurations are equal when their languages and their
// version are; invalidate() moves the version on, so an unchanged pair of languages can
// still ask for a fresh session (whoever watches the configuration sees a change).
class TranslationConfiguration {
public:
    TranslationConfiguration() = default;
    TranslationConfiguration(std::optional<std::string> source, std::string target)
        : source_(std::move(source)), target_(std::move(target)) {}

    const std::optional<std::string>& source() const { return source_; }
    const std::string& target() const { return target_; }
    std::uint64_t version() const { return version_; }

    void invalidate() { ++version_; }
    bool sameLanguages(const TranslationConfiguration& other) const {
        return source_ == other.source_ && target_ == other.target_;
    }

    bool operator==(const TranslationConfiguration&) const = default;

private:
    std::optional<std::string> source_;
    std::string target_;
    std::uint64_t version_ = 0;
};

// A failure of the translation engine (a pack missing, a pair it cannot do, the engine gone).
class TranslationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One session of a configuration. Both calls block, may be made from any thread, throw
// TranslationError when the engine fails and CancellationError once `stop` is requested.
class TranslationSession {
public:
    virtual ~TranslationSession() = default;

    // Makes the configured pair ready (downloads or loads what it needs). Only meaningful
    // with a source language; a session without one detects the language per text.
    virtual void prepare(std::stop_token stop) = 0;
    // The text in the configuration's target language.
    virtual std::string translate(const std::string& text, std::stop_token stop) = 0;
};

class TranslationBackend {
public:
    virtual ~TranslationBackend() = default;

    virtual bool isAvailable() const = 0;
    // Every language the engine can translate from or into, in the engine's order. Blocks.
    virtual std::vector<std::string> supportedLanguages() const = 0;
    // Whether `source` can be translated into `target` here. Blocks; never throws.
    virtual TranslationPairStatus status(const std::string& source, const std::string& target) const = 0;
    // A new, unprepared session for `configuration`.
    virtual std::shared_ptr<TranslationSession> makeSession(const TranslationConfiguration& configuration) = 0;
    // The address (a URL) of the place where the user manages the engine's language packs;
    // none when the engine has no such place.
    virtual std::optional<std::string> languagePackLocation() const = 0;
};

}  // namespace velory
