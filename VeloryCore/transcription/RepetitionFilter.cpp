#include "VeloryCore/transcription/RepetitionFilter.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace velory {
namespace {

const icu::RegexPattern& pattern() {
    static const std::unique_ptr<icu::RegexPattern> compiled = [] {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(u"(.{2,40}?)\\1{4,}", UREGEX_DOTALL, parseError, status));
        // A constant expression: failing to compile it is a programming error.
        if (U_FAILURE(status) || !p) std::abort();
        return p;
    }();
    return *compiled;
}

// True when every character (grapheme cluster) of `unit` is a number: its first code point
// has a numeric value (digits of any script, numeric ideographs, fractions, numerals).
bool isNumeric(const icu::UnicodeString& unit) {
    icu::BreakIterator& breaks = icutext::characterBreaks();
    breaks.setText(unit);
    for (int32_t start = breaks.first(), end = breaks.next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks.next()) {
        if (u_getIntPropertyValue(unit.char32At(start), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

// The text as code points, with the UTF-16 offset of each (and one past the end).
struct CodePoints {
    std::vector<UChar32> values;
    std::vector<int32_t> offsets;

    explicit CodePoints(const icu::UnicodeString& text) {
        values.reserve(static_cast<std::size_t>(text.length()));
        offsets.reserve(static_cast<std::size_t>(text.length()) + 1);
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            values.push_back(c);
            offsets.push_back(i);
            i += U16_LENGTH(c);
        }
        offsets.push_back(text.length());
    }

    std::size_t indexOfOffset(int32_t offset) const {
        return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
    }
};

// The code point positions at which the pattern can match, as sorted, disjoint, inclusive
// ranges. A match at p with a unit of L code points needs cp[i] == cp[i + L] for each i in
// [p, p + 4L), and that is also enough: the text from p is then five copies of its first L
// code points. Finding these positions with integer comparisons spares the regex engine its
// 39 unit lengths at every other position, while the engine still decides every match.
std::vector<std::pair<std::size_t, std::size_t>> possibleRunStarts(const std::vector<UChar32>& cp) {
    constexpr std::size_t kMinUnit = 2;
    // In dot-all mode ICU's "." takes a CR LF pair as one character, so a unit of 40 dots
    // can span 80 code points.
    constexpr std::size_t kMaxUnit = 80;
    constexpr std::size_t kMoreCopies = 4;
    const std::size_t n = cp.size();
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t unit = kMinUnit; unit <= kMaxUnit && unit * (kMoreCopies + 1) <= n; ++unit) {
        const std::size_t needed = kMoreCopies * unit;  // equal pairs in a row
        const std::size_t pairs = n - unit;             // pair i compares cp[i] and cp[i + unit]
        const auto equal = [&](std::size_t i) { return cp[i] == cp[i + unit]; };
        // Any stretch of `needed` equal pairs holds one of the probed pairs, which are
        // `needed` apart; only stretches around an equal probe are walked.
        for (std::size_t probe = needed - 1; probe < pairs;) {
            if (!equal(probe)) {
                probe += needed;
                continue;
            }
            std::size_t first = probe;
            while (first > 0 && equal(first - 1)) --first;
            std::size_t end = probe + 1;
            while (end < pairs && equal(end)) ++end;
            if (end - first >= needed) ranges.emplace_back(first, end - needed);
            probe = end + needed;  // `end` is unequal (or past the last pair)
        }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

}  // namespace

std::string RepetitionFilter::filter(std::string_view text) {
    if (text.size() < 10) return std::string(text);  // five copies of a two-unit run at least
    const icu::UnicodeString input = icutext::fromUtf8(text);
    const CodePoints codePoints(input);
    const auto possible = possibleRunStarts(codePoints.values);
    if (possible.empty()) return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern().matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    icutext::fitBacktrackLimit(*matcher, input.length());

    // The engine's left-to-right search, tried only where a run can start: the same matches
    // as a find() over the whole text, which resumes at the end of each match.
    std::string out;
    int32_t copied = 0;
    bool changed = false;
    std::size_t p = 0;
    for (const auto& [from, to] : possible) {
        for (p = std::max(p, from); p <= to && U_SUCCESS(status);) {
            if (!matcher->lookingAt(codePoints.offsets[p], status)) {
                ++p;
                continue;
            }
            const int32_t unitStart = matcher->start(1, status);
            const int32_t unitEnd = matcher->end(1, status);
            const int32_t runStart = matcher->start(status);
            const int32_t runEnd = matcher->end(status);
            if (U_FAILURE(status)) break;
            p = codePoints.indexOfOffset(runEnd);
            const icu::UnicodeString unit = input.tempSubStringBetween(unitStart, unitEnd);
            if (isNumeric(unit)) continue;
            input.tempSubStringBetween(copied, runStart).toUTF8String(out);
            unit.toUTF8String(out);
            copied = runEnd;
            changed = true;
        }
    }
    if (!changed) return std::string(text);
    input.tempSubStringBetween(copied).toUTF8String(out);
    return out;
}

}  // namespace velory
