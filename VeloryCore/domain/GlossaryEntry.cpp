#include "VeloryCore/domain/GlossaryEntry.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/regex.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace velory {
namespace {

struct Match {
    int32_t start;   // UTF-16 code units of the input text
    int32_t length;
    std::size_t entry;
};

bool isAsciiWord(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// The input text in canonical decomposition, cut into normalization segments (a starter
// with the marks that follow it). A literal spelling matches where its decomposition occurs
// from one segment boundary to another, so "é" matches "e" + U+0301 and the reverse, but "e"
// never matches inside "é". Most text is already decomposed (ASCII, kanji, most kana): it is
// copied as it is, and only the segments that decomposition changes are recorded, so a
// position maps back to the input through a short list.
class DecomposedText {
public:
    explicit DecomposedText(const icu::UnicodeString& text) : input_(text) {
        const icu::Normalizer2& nfd = icutext::nfd();
        const int32_t length = text.length();
        int32_t position = 0;
        while (position < length) {
            UErrorCode status = U_ZERO_ERROR;
            int32_t stableEnd = position + nfd.spanQuickCheckYes(text.tempSubStringBetween(position), status);
            if (U_FAILURE(status)) break;
            // The span may end before a mark of the segment that changes ("e" | U+0301 "ご"):
            // back up to where that segment starts.
            while (stableEnd > position && stableEnd < length && !nfd.hasBoundaryBefore(text.char32At(stableEnd))) {
                stableEnd = text.moveIndex32(stableEnd, -1);
            }
            decomposed_.append(text, position, stableEnd - position);
            position = stableEnd;
            if (position >= length) break;

            int32_t segmentEnd = position + U16_LENGTH(text.char32At(position));
            while (segmentEnd < length && !nfd.hasBoundaryBefore(text.char32At(segmentEnd))) {
                segmentEnd += U16_LENGTH(text.char32At(segmentEnd));
            }
            // Bounded: a segment of more marks than any character has stays as it is.
            const icu::UnicodeString piece = icutext::decomposed(text.tempSubStringBetween(position, segmentEnd));
            const int32_t decomposedStart = decomposed_.length();
            decomposed_.append(piece);
            changed_.push_back({decomposedStart, decomposed_.length(), position, segmentEnd});
            position = segmentEnd;
        }
    }

    const icu::UnicodeString& text() const { return decomposed_; }

    // The input position of a segment boundary of the decomposed text, or -1 when the
    // position lies inside a segment.
    int32_t originalAt(int32_t position) const {
        const auto after = std::upper_bound(changed_.begin(), changed_.end(), position,
                                            [](int32_t p, const Changed& c) { return p < c.decomposedStart; });
        int32_t original = position;
        if (after != changed_.begin()) {
            const Changed& c = *std::prev(after);
            if (position == c.decomposedStart) return c.originalStart;
            if (position < c.decomposedEnd) return -1;
            original = c.originalEnd + (position - c.decomposedEnd);
        }
        return isInputBoundary(original) ? original : -1;
    }

private:
    struct Changed {
        int32_t decomposedStart;
        int32_t decomposedEnd;
        int32_t originalStart;
        int32_t originalEnd;
    };

    // Outside the changed segments the text is its own decomposition, and a segment begins
    // at every character that has a normalization boundary before it.
    bool isInputBoundary(int32_t position) const {
        if (position <= 0 || position >= input_.length()) return true;
        if (U16_IS_TRAIL(input_.charAt(position)) && U16_IS_LEAD(input_.charAt(position - 1))) return false;
        return icutext::nfd().hasBoundaryBefore(input_.char32At(position));
    }

    const icu::UnicodeString& input_;
    icu::UnicodeString decomposed_;
    std::vector<Changed> changed_;
};

// The extended grapheme cluster boundaries of the input (where a reader's characters begin:
// "👍🏽", a flag of two regional indicators and "e" with its marks are one character each),
// found in one pass over the text the first time one is asked for.
class CharacterBoundaries {
public:
    explicit CharacterBoundaries(const icu::UnicodeString& text) : text_(text) {}

    bool at(int32_t position) {
        if (boundary_.empty()) {
            boundary_.assign(static_cast<std::size_t>(text_.length()) + 1, false);
            icu::BreakIterator& breaks = icutext::characterBreaks();
            breaks.setText(text_);
            for (int32_t at = breaks.first(); at != icu::BreakIterator::DONE; at = breaks.next())
                boundary_[static_cast<std::size_t>(at)] = true;
        }
        return boundary_[static_cast<std::size_t>(position)];
    }

private:
    const icu::UnicodeString& text_;
    std::vector<bool> boundary_;
};

void collectWordMatches(const icu::UnicodeString& text, std::string_view from, std::size_t entry,
                        std::vector<Match>& matches) {
    // `from` is ASCII letters and digits only, so it needs no escaping.
    const icu::UnicodeString pattern = icu::UnicodeString(u"\\b") + icutext::fromUtf8(from) + u"\\b";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(
        new icu::RegexMatcher(pattern, text, UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status)) return;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) return;
        matches.push_back({start, end - start, entry});
    }
}

void collectLiteralMatches(const DecomposedText& decomposed, CharacterBoundaries& characters, std::string_view from,
                           std::size_t entry, std::vector<Match>& matches) {
    const icu::UnicodeString needle = icutext::decomposed(icutext::fromUtf8(from));
    if (needle.isEmpty()) return;
    const icu::UnicodeString& haystack = decomposed.text();
    int32_t searchFrom = 0;
    while (searchFrom < haystack.length()) {
        const int32_t found = haystack.indexOf(needle, searchFrom);
        if (found < 0) return;
        const int32_t foundEnd = found + needle.length();
        const int32_t start = decomposed.originalAt(found);
        const int32_t end = decomposed.originalAt(foundEnd);
        // Inside a normalization segment: not the same characters. Inside a character:
        // replacing would split it ("👍" out of "👍🏽" leaves a bare skin tone).
        if (start < 0 || end < 0 || !characters.at(start) || !characters.at(end)) {
            searchFrom = found + 1;
            continue;
        }
        matches.push_back({start, end - start, entry});
        searchFrom = foundEnd;
    }
}

}  // namespace

bool GlossaryEntry::operator==(const GlossaryEntry& other) const {
    if (from == other.from && to == other.to) return true;
    return icutext::canonicallyEqual(icutext::fromUtf8(from), icutext::fromUtf8(other.from)) &&
           icutext::canonicallyEqual(icutext::fromUtf8(to), icutext::fromUtf8(other.to));
}

std::string GlossaryEntry::apply(std::span<const GlossaryEntry> glossary, std::string_view text) {
    if (glossary.empty() || text.empty()) return std::string(text);
    const icu::UnicodeString input = icutext::fromUtf8(text);

    std::vector<Match> matches;
    CharacterBoundaries characters(input);
    std::unique_ptr<DecomposedText> decomposed;  // built once, for the first literal entry
    for (std::size_t i = 0; i < glossary.size(); ++i) {
        const GlossaryEntry& entry = glossary[i];
        if (entry.from.empty() || entry.from == entry.to ||
            icutext::canonicallyEqual(icutext::fromUtf8(entry.from), icutext::fromUtf8(entry.to))) {
            continue;
        }
        if (isAsciiWord(entry.from)) {
            collectWordMatches(input, entry.from, i, matches);
        } else {
            if (!decomposed) decomposed = std::make_unique<DecomposedText>(input);
            collectLiteralMatches(*decomposed, characters, entry.from, i, matches);
        }
    }
    // A whole word may still end inside a character ("e" of "e" + U+0301).
    std::erase_if(matches, [&](const Match& m) { return !characters.at(m.start) || !characters.at(m.start + m.length); });
    if (matches.empty()) return std::string(text);

    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.entry != b.entry) return a.entry < b.entry;
        return a.length > b.length;
    });

    // Searching happened on the input only, so a replacement is never matched again.
    std::string out;
    out.reserve(text.size());
    int32_t cursor = 0;
    for (const Match& m : matches) {
        if (m.start < cursor) continue;  // overlaps a match already applied
        input.tempSubStringBetween(cursor, m.start).toUTF8String(out);
        out.append(glossary[m.entry].to);
        cursor = m.start + m.length;
    }
    input.tempSubStringBetween(cursor).toUTF8String(out);
    return out;
}

}  // namespace velory
