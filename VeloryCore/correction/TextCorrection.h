// TextCorrection: what a correction provider hands back for one text: the text to use and
// how it came about. The text is never empty for a non-empty input; when the model's reply
// could not be used, it is the input exactly as given, and `outcome` says why, so a caller
// can tell a rejected reply from a correction that happened to change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct CorrectionOutcome {
    enum Value : std::uint8_t {
        corrected,      // the model's reply, trimmed (and cleaned where the provider does so)
        blankInput,     // the input held only white space and was not sent
        emptyReply,     // the reply was empty or only white space: the input comes back
        overlongReply   // the reply was longer than the input can justify: the input comes back
    };
    constexpr CorrectionOutcome(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 4> allCases{corrected, blankInput, emptyReply, overlongReply};
    std::string_view rawValue() const;
    static std::optional<CorrectionOutcome> fromRawValue(std::string_view text);
    Value value;
};

struct TextCorrection {
    std::string text;
    CorrectionOutcome outcome = CorrectionOutcome::corrected;

    bool isCorrected() const { return outcome == CorrectionOutcome::corrected; }
    bool operator==(const TextCorrection&) const = default;
};

}  // namespace velory
