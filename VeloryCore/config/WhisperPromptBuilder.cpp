#include "VeloryCore/config/WhisperPromptBuilder.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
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

// Trims Unicode white space and line breaks (the ideographic space U+3000 included) from
// both ends.
std::string_view trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto start = static_cast<std::int32_t>(0);
    auto end = static_cast<std::int32_t>(text.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

bool usesIdeographicPunctuation(std::string_view language) { return language == "ja" || language == "zh"; }

}  // namespace

int WhisperPromptBuilder::estimatedTokens(std::string_view text) {
    return static_cast<int>((estimateTenths(text) + 9) / 10);
}

std::string WhisperPromptBuilder::build(std::string_view basePrompt, const std::vector<std::string>& terms,
                                        std::string_view language) {
    std::vector<std::string_view> kept;
    std::unordered_set<std::string> seen;
    for (const auto& term : terms) {
        const std::string_view candidate = trimmed(term);
        if (candidate.empty()) continue;
        if (seen.insert(lowerCased(candidate)).second) kept.push_back(candidate);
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
    for (const std::string_view term : kept) {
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
