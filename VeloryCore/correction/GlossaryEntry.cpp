#include "VeloryCore/correction/GlossaryEntry.h"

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
// with the marks that follow it), with the input position of every segment boundary. A
// literal spelling matches where its decomposition occurs from one segment boundary to
// another, so "é" matches "e" + U+0301 and the reverse, but "e" never matches inside "é".
class DecomposedText {
public:
    explicit DecomposedText(const icu::UnicodeString& text) {
        const icu::Normalizer2& nfd = icutext::nfd();
        const int32_t length = text.length();
        originalAt_.reserve(static_cast<std::size_t>(length) + 1);
        originalAt_.push_back(0);
        int32_t segmentStart = 0;
        while (segmentStart < length) {
            const UChar32 first = text.char32At(segmentStart);
            int32_t segmentEnd = segmentStart + U16_LENGTH(first);
            while (segmentEnd < length && !nfd.hasBoundaryBefore(text.char32At(segmentEnd))) {
                segmentEnd += U16_LENGTH(text.char32At(segmentEnd));
            }
            if (segmentEnd - segmentStart == U16_LENGTH(first)) {
                // The common case of a lone starter needs no normalization call.
                icu::UnicodeString mapping;
                if (nfd.getDecomposition(first, mapping)) {
                    appendSegment(mapping, segmentEnd);
                } else {
                    decomposed_.append(first);
                    appendPositions(U16_LENGTH(first), segmentEnd);
                }
            } else {
                UErrorCode status = U_ZERO_ERROR;
                icu::UnicodeString piece = nfd.normalize(text.tempSubStringBetween(segmentStart, segmentEnd), status);
                if (U_FAILURE(status)) piece.setTo(text, segmentStart, segmentEnd - segmentStart);
                appendSegment(piece, segmentEnd);
            }
            segmentStart = segmentEnd;
        }
    }

    const icu::UnicodeString& text() const { return decomposed_; }
    bool isBoundary(int32_t position) const { return originalAt(position) >= 0; }
    // The input position of a segment boundary of the decomposed text; -1 inside a segment.
    int32_t originalAt(int32_t position) const { return originalAt_[static_cast<std::size_t>(position)]; }

private:
    void appendSegment(const icu::UnicodeString& piece, int32_t end) {
        decomposed_.append(piece);
        appendPositions(piece.length(), end);
    }

    void appendPositions(int32_t pieceLength, int32_t end) {
        if (pieceLength > 1) originalAt_.insert(originalAt_.end(), static_cast<std::size_t>(pieceLength - 1), -1);
        originalAt_.push_back(end);
    }

    icu::UnicodeString decomposed_;
    std::vector<int32_t> originalAt_;  // per position of decomposed_, and one past its end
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

void collectLiteralMatches(const DecomposedText& decomposed, std::string_view from, std::size_t entry,
                           std::vector<Match>& matches) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString needle = icutext::nfd().normalize(icutext::fromUtf8(from), status);
    if (U_FAILURE(status) || needle.isEmpty()) return;
    const icu::UnicodeString& haystack = decomposed.text();
    int32_t searchFrom = 0;
    while (searchFrom < haystack.length()) {
        const int32_t found = haystack.indexOf(needle, searchFrom);
        if (found < 0) return;
        const int32_t foundEnd = found + needle.length();
        if (!decomposed.isBoundary(found) || !decomposed.isBoundary(foundEnd)) {
            searchFrom = found + 1;  // inside a segment: not the same characters
            continue;
        }
        const int32_t start = decomposed.originalAt(found);
        matches.push_back({start, decomposed.originalAt(foundEnd) - start, entry});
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
            collectLiteralMatches(*decomposed, entry.from, i, matches);
        }
    }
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
