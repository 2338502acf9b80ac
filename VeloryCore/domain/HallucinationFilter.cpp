#include "VeloryCore/domain/HallucinationFilter.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace velory {
namespace {

// In the order they are tried.
constexpr std::array<const char16_t*, 6> kPhrases{
    u"ご視聴ありがとうございました。",
    u"ご視聴ありがとうございました",
    u"Thanks for watching!",
    u"Thank you for watching!",
    u"Thank you for watching.",
    u"Subtitles by the Amara.org community",
};

constexpr std::array<const char16_t*, 2> kThankYou{u"Thank you.", u"Thank you"};

struct Phrase {
    icu::UnicodeString decomposed;  // compared in canonical decomposition
    int32_t characters;             // extended grapheme clusters
    // Longer listed phrases that begin (end) with this one. "ご視聴ありがとうございました"
    // is how "ご視聴ありがとうございました。" begins: cutting the shorter one where the longer
    // one stands would strand its "。" at the front of the text.
    std::vector<std::size_t> longerAtFront;
    std::vector<std::size_t> longerAtBack;
};

int32_t countCharacters(const icu::UnicodeString& text) {
    icu::BreakIterator& breaks = icutext::characterBreaks();
    breaks.setText(text);
    int32_t count = 0;
    for (breaks.first(); breaks.next() != icu::BreakIterator::DONE;) ++count;
    return count;
}

using PhraseList = std::array<Phrase, kPhrases.size()>;

const PhraseList& phrases() {
    static const PhraseList list = [] {
        PhraseList out;
        for (std::size_t i = 0; i < kPhrases.size(); ++i) {
            const icu::UnicodeString phrase(kPhrases[i]);
            UErrorCode status = U_ZERO_ERROR;
            out[i].decomposed = icutext::nfd().normalize(phrase, status);
            out[i].characters = countCharacters(phrase);
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (std::size_t j = 0; j < out.size(); ++j) {
                const icu::UnicodeString& shorter = out[i].decomposed;
                const icu::UnicodeString& longer = out[j].decomposed;
                if (longer.length() <= shorter.length()) continue;
                if (longer.startsWith(shorter)) out[i].longerAtFront.push_back(j);
                if (longer.endsWith(shorter)) out[i].longerAtBack.push_back(j);
            }
        }
        return out;
    }();
    return list;
}

// The window [start, end) of one string, walked by characters without copying it: every
// phrase removal and trim only moves the bounds, so a long text of phrases costs no copy
// per step.
class Window {
public:
    Window(const icu::UnicodeString& text, int32_t start, int32_t end) : text_(text), start_(start), end_(end) {}

    int32_t start() const { return start_; }
    int32_t end() const { return end_; }

    // The position after the phrase when the window's first characters, as many as the
    // phrase has, are canonically equivalent to it; otherwise -1.
    int32_t prefixEnd(const Phrase& phrase) const {
        const int32_t cut = boundaryAfter(phrase.characters, /*fromFront=*/true);
        return cut >= 0 && equivalent(start_, cut, phrase) ? cut : -1;
    }

    // The position before the phrase when it forms the window's last characters; otherwise -1.
    int32_t suffixStart(const Phrase& phrase) const {
        const int32_t cut = boundaryAfter(phrase.characters, /*fromFront=*/false);
        return cut >= 0 && equivalent(cut, end_, phrase) ? cut : -1;
    }

    void dropFrontTo(int32_t position) {
        start_ = position;
        icutext::trim(text_, start_, end_);
    }

    void dropBackFrom(int32_t position) {
        end_ = position;
        icutext::trim(text_, start_, end_);
    }

private:
    // The position `count` characters in from the front or the back, or -1 when the window
    // holds fewer. The iterator sees the window alone, as if it were the whole text.
    int32_t boundaryAfter(int32_t count, bool fromFront) const {
        if (end_ - start_ < count) return -1;  // each character is at least one code unit
        UErrorCode status = U_ZERO_ERROR;
        UText window = UTEXT_INITIALIZER;
        utext_openUChars(&window, text_.getBuffer() + start_, end_ - start_, &status);
        if (U_FAILURE(status)) return -1;
        icu::BreakIterator& breaks = icutext::characterBreaks();
        breaks.setText(&window, status);
        int32_t position = fromFront ? breaks.first() : breaks.last();
        for (int32_t i = 0; i < count && position != icu::BreakIterator::DONE; ++i) {
            position = fromFront ? breaks.next() : breaks.previous();
        }
        utext_close(&window);
        if (U_FAILURE(status) || position == icu::BreakIterator::DONE) return -1;
        return start_ + position;
    }

    bool equivalent(int32_t from, int32_t to, const Phrase& phrase) const {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString decomposed = icutext::nfd().normalize(text_.tempSubStringBetween(from, to), status);
        return U_SUCCESS(status) && decomposed == phrase.decomposed;
    }

    const icu::UnicodeString& text_;
    int32_t start_;
    int32_t end_;
};

}  // namespace

std::string HallucinationFilter::filter(std::string_view text, std::string_view language) {
    const icu::UnicodeString input = icutext::fromUtf8(text);
    int32_t start = 0;
    int32_t end = input.length();
    icutext::trim(input, start, end);
    const icu::UnicodeString trimmed = input.tempSubStringBetween(start, end);

    for (const char16_t* thanks : kThankYou) {
        if (trimmed == icu::UnicodeString(thanks)) {
            if (!language.empty() && language != "en") return {};
            return icutext::toUtf8(trimmed);
        }
    }

    const PhraseList& list = phrases();
    Window window(input, start, end);
    const auto longerStandsAtFront = [&](const Phrase& phrase) {
        return std::any_of(phrase.longerAtFront.begin(), phrase.longerAtFront.end(),
                           [&](std::size_t j) { return window.prefixEnd(list[j]) >= 0; });
    };
    const auto longerStandsAtBack = [&](const Phrase& phrase) {
        return std::any_of(phrase.longerAtBack.begin(), phrase.longerAtBack.end(),
                           [&](std::size_t j) { return window.suffixStart(list[j]) >= 0; });
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (const Phrase& phrase : list) {
            // Where a longer phrase containing this one stands, leave the end to it: the next
            // pass removes it whole.
            if (const int32_t cut = window.prefixEnd(phrase); cut >= 0) {
                if (!longerStandsAtFront(phrase)) window.dropFrontTo(cut);
                changed = true;
            }
            if (const int32_t cut = window.suffixStart(phrase); cut >= 0) {
                if (!longerStandsAtBack(phrase)) window.dropBackFrom(cut);
                changed = true;
            }
        }
    }
    if (window.start() == 0 && window.end() == input.length()) return std::string(text);
    return icutext::toUtf8(input.tempSubStringBetween(window.start(), window.end()));
}

}  // namespace velory
