#include "VeloryCore/support/IcuText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace velory::icutext {

icu::UnicodeString fromUtf8(std::string_view text) {
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isTrimmable(UChar32 c) {
    // The White_Space property is exactly the space separators plus U+0009..U+000D, U+0085,
    // U+2028 and U+2029.
    return u_isUWhiteSpace(c) != 0;
}

void trim(const icu::UnicodeString& text, int32_t& start, int32_t& end) {
    while (start < end) {
        const UChar32 c = text.char32At(start);
        if (!isTrimmable(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        const UChar32 c = text.char32At(end - 1);
        if (!isTrimmable(c)) break;
        end -= U16_LENGTH(c);
    }
}

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    trim(text, start, end);
    return icu::UnicodeString(text, start, end - start);
}

const icu::Normalizer2& nfd() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
        // ICU's own data ships with the library; without it no text rule can work.
        if (U_FAILURE(status) || n == nullptr) std::abort();
        return n;
    }();
    return *instance;
}

int32_t segmentEnd(const icu::UnicodeString& text, int32_t start, int32_t& marks) {
    const icu::Normalizer2& n = nfd();
    const int32_t length = text.length();
    int32_t end = start + U16_LENGTH(text.char32At(start));
    marks = 0;
    while (end < length) {
        const UChar32 c = text.char32At(end);
        if (n.hasBoundaryBefore(c)) break;
        end += U16_LENGTH(c);
        ++marks;
    }
    return end;
}

icu::UnicodeString decomposed(const icu::UnicodeString& text) {
    const icu::Normalizer2& n = nfd();
    UErrorCode status = U_ZERO_ERROR;
    if (n.spanQuickCheckYes(text, status) == text.length() && U_SUCCESS(status)) return text;
    // Runs of ordinary segments are decomposed together, in one call; a segment with more
    // marks than any real character is copied as it is, ending the run before it.
    icu::UnicodeString out;
    int32_t pending = 0;
    const auto flush = [&](int32_t end) {
        if (end <= pending) return;
        UErrorCode error = U_ZERO_ERROR;
        n.normalizeSecondAndAppend(out, text.tempSubStringBetween(pending, end), error);
        if (U_FAILURE(error)) out.append(text, pending, end - pending);
    };
    for (int32_t position = 0; position < text.length();) {
        int32_t marks = 0;
        const int32_t end = segmentEnd(text, position, marks);
        if (marks > kMaxMarksPerSegment) {
            flush(position);
            out.append(text, position, end - position);
            pending = end;
        }
        position = end;
    }
    flush(text.length());
    return out;
}

bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b) {
    if (a == b) return true;
    return decomposed(a) == decomposed(b);
}

void fitBacktrackLimit(icu::RegexMatcher& matcher, int32_t inputLength) {
    // Measured need: 16 bytes per code unit for one counted loop over the whole input;
    // twice that leaves room for the expressions' other state.
    constexpr std::int64_t kDefaultLimit = 8 << 20;
    constexpr std::int64_t kBytesPerUnit = 32;
    const std::int64_t wanted = kDefaultLimit + std::int64_t{inputLength} * kBytesPerUnit;
    UErrorCode status = U_ZERO_ERROR;
    matcher.setStackLimit(static_cast<int32_t>(std::min<std::int64_t>(wanted, INT32_MAX)), status);
}

icu::BreakIterator& characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) std::abort();
        return it;
    }();
    return *iterator;
}

std::size_t characterCount(const icu::UnicodeString& text) {
    if (text.isEmpty()) return 0;
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(text);
    std::size_t count = 0;
    for (int32_t at = breaks.next(); at != icu::BreakIterator::DONE; at = breaks.next()) ++count;
    return count;
}

icu::UnicodeString lastCharacters(const icu::UnicodeString& text, std::size_t count) {
    if (count == 0) return {};
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(text);
    // Walk back from the end, so a long text costs only the characters kept.
    int32_t start = breaks.last();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t previous = breaks.previous();
        if (previous == icu::BreakIterator::DONE) break;
        start = previous;
    }
    return icu::UnicodeString(text, start);
}

}  // namespace velory::icutext
