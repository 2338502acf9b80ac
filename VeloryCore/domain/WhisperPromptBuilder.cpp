#include "VeloryCore/domain/WhisperPromptBuilder.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace velory {
namespace {

// Estimates are kept in tenths of a token as integers. The weights 0.4 and 2.0 are exact
// in tenths, so a term that fits the budget exactly is taken however long the text is,
// which summing 0.4 in binary floating point would not guarantee.
using Tenths = std::int64_t;
constexpr Tenths kAsciiTenths = 4;
constexpr Tenths kOtherTenths = 20;
constexpr Tenths kBudgetTenths = Tenths{WhisperPromptBuilder::tokenBudget} * 10;

Tenths estimateTenths(std::string_view text) {
    Tenths total = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // An ill-formed sequence comes back as one negative value, counted as one
        // non-ASCII scalar (it would be sent as U+FFFD).
        U8_NEXT(bytes, i, length, c);
        total += (c >= 0 && c < 128) ? kAsciiTenths : kOtherTenths;
    }
    return total;
}

// The form two terms share when they are the same word: lower-cased, and decomposed so that
// a precomposed and a decomposed spelling ("é" and "e" + U+0301, "ガ" and "カ" + U+3099)
// count as the same term.
std::string comparisonKey(icu::UnicodeString text) {
    text.toLower(icu::Locale::getRoot());
    // Bounded decomposition: linear even in a term that is one long run of marks.
    return icutext::toUtf8(icutext::decomposed(text));
}

bool usesIdeographicPunctuation(std::string_view language) { return language == "ja" || language == "zh"; }

}  // namespace

int WhisperPromptBuilder::estimatedTokens(std::string_view text) {
    return static_cast<int>((estimateTenths(text) + 9) / 10);
}

std::string WhisperPromptBuilder::build(std::string_view basePrompt, const std::vector<std::string>& terms,
                                        std::string_view language) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& term : terms) {
        const icu::UnicodeString candidate = icutext::trimmed(icutext::fromUtf8(term));
        if (candidate.isEmpty()) continue;
        if (seen.insert(comparisonKey(candidate)).second) kept.push_back(icutext::toUtf8(candidate));
    }
    if (kept.empty()) return std::string(basePrompt);

    const bool ideographic = usesIdeographicPunctuation(language);
    const std::string_view separator = ideographic ? "、" : ", ";
    const std::string_view terminator = ideographic ? "。" : ".";
    const std::string_view joiner = (!ideographic && !basePrompt.empty()) ? " " : "";

    Tenths remaining = kBudgetTenths - estimateTenths(basePrompt) - estimateTenths(joiner) -
                       estimateTenths(terminator);
    const Tenths separatorTenths = estimateTenths(separator);

    std::string joined;
    bool anyTaken = false;
    for (const std::string& term : kept) {
        const Tenths cost = estimateTenths(term) + (anyTaken ? separatorTenths : 0);
        // The first term that does not fit ends the list: taking a later, shorter term
        // would reorder the user's vocabulary by length.
        if (cost > remaining) break;
        remaining -= cost;
        if (anyTaken) joined += separator;
        joined += term;
        anyTaken = true;
    }
    if (!anyTaken) return std::string(basePrompt);

    std::string prompt;
    prompt.reserve(basePrompt.size() + joiner.size() + joined.size() + terminator.size());
    prompt.append(basePrompt).append(joiner).append(joined).append(terminator);
    return prompt;
}

}  // namespace velory
