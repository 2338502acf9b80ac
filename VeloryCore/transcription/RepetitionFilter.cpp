#include "VeloryCore/transcription/RepetitionFilter.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <memory>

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

}  // namespace

std::string RepetitionFilter::filter(std::string_view text) {
    if (text.size() < 10) return std::string(text);  // five copies of a two-unit run at least
    const icu::UnicodeString input = icutext::fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern().matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    icutext::fitBacktrackLimit(*matcher, input.length());

    std::string out;
    int32_t copied = 0;
    bool changed = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t unitStart = matcher->start(1, status);
        const int32_t unitEnd = matcher->end(1, status);
        const int32_t runStart = matcher->start(status);
        const int32_t runEnd = matcher->end(status);
        if (U_FAILURE(status)) break;
        const icu::UnicodeString unit = input.tempSubStringBetween(unitStart, unitEnd);
        if (isNumeric(unit)) continue;
        input.tempSubStringBetween(copied, runStart).toUTF8String(out);
        unit.toUTF8String(out);
        copied = runEnd;
        changed = true;
    }
    if (!changed) return std::string(text);
    input.tempSubStringBetween(copied).toUTF8String(out);
    return out;
}

}  // namespace velory
