// LanguageModelService: the port to the desktop's on-device language model, the engine of
// on-device correction. What correction asks of it is small: whether the model can be used
// (and if not, why), whether it speaks a locale, loading it ahead of need, and one exchange
// of instructions plus a prompt that returns the model's text.
//
// One place builds a backend (Linux or simulated) and shares it; the on-device correction
// provider sees only this port. Every member may be called from any thread, respond() by
// many threads at once: each call is an exchange of its own, with nothing carried over from
// earlier calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace velory {

// Whether the model can be used, and the reason when it cannot.
struct LanguageModelAvailability {
    enum Value : std::uint8_t {
        available,
        deviceNotEligible,            // this machine cannot run the model at all
        appleIntelligenceNotEnabled,  // the model exists but the user has not switched it on
        modelNotReady,                // the model is still being installed or loaded
        unavailable                   // any other reason
    };
    constexpr LanguageModelAvailability(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 5> allCases{available, deviceNotEligible, appleIntelligenceNotEnabled,
                                                   modelNotReady, unavailable};
    std::string_view rawValue() const;
    static std::optional<LanguageModelAvailability> fromRawValue(std::string_view text);
    Value value;
};

// How the model is to generate one answer. Absent values keep the model's own defaults.
struct LanguageModelGenerationOptions {
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;

    bool operator==(const LanguageModelGenerationOptions&) const = default;
};

// A failure of the model itself (not loaded, refused the prompt, ran out of context...).
class LanguageModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LanguageModelService {
public:
    virtual ~LanguageModelService() = default;

    // Whether this desktop has an on-device language model at all. When it has none, the
    // availability says no more than that, and the settings explain the absence instead.
    virtual bool hasOnDeviceModel() const = 0;

    virtual LanguageModelAvailability availability() const = 0;

    // Whether the model supports the locale named by its identifier ("ja", "en-US").
    virtual bool supportsLocale(std::string_view localeIdentifier) const = 0;

    // Loads the model ahead of the first exchange and keeps it loaded for the life of the
    // backend; a later call replaces what an earlier one kept. Does nothing when the model
    // is not available. Never throws.
    virtual void prewarm() = 0;

    // One exchange: a fresh conversation with `instructions` (none when empty), answered for
    // `prompt`. Blocks until the model has answered. Throws LanguageModelError when the
    // model fails, CancellationError when `stop` is requested first.
    virtual std::string respond(std::string_view instructions, std::string_view prompt,
                                const LanguageModelGenerationOptions& options, std::stop_token stop) = 0;
};

}  // namespace velory
