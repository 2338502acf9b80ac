#include "VeloryCore/domain/GlossaryEntry.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velory {
namespace {

struct Case {
    std::vector<GlossaryEntry> glossary;
    std::string text;
    std::string expected;
};

void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string entries;
        for (const GlossaryEntry& e : c.glossary) entries += "{" + e.from + "->" + e.to + "}";
        EXPECT_EQ(GlossaryEntry::apply(c.glossary, c.text), c.expected) << entries << " on [" << c.text << "]";
    }
}

const std::vector<GlossaryEntry> kGpt = {{"gpt", "GPT"}};

TEST(GlossaryEntry, AsciiTermsMatchWholeWordsIgnoringCase) {
    expectAll({
        {kGpt, "use gpt now", "use GPT now"},
        {kGpt, "Gpt, GPT.", "GPT, GPT."},
        {kGpt, "chatgpt", "chatgpt"},
        {kGpt, "gpt4", "gpt4"},
        {kGpt, "gpt_x", "gpt_x"},  // the underscore is a word character
        {kGpt, "これはgptです", "これはgptです"},  // kana and kanji are word characters
        {kGpt, "これは gpt です", "これは GPT です"},
        {kGpt, "「gpt」と書く", "「GPT」と書く"},
        {kGpt, "😀 gpt 😀 GPT", "😀 GPT 😀 GPT"},
        {{{"4o", "4-o"}}, "model 4o and 4O", "model 4-o and 4-o"},
    });
}

TEST(GlossaryEntry, OtherTermsMatchTheirExactSpellingAnywhere) {
    const std::vector<GlossaryEntry> kana = {{"くらうど", "クラウド"}};
    expectAll({
        {kana, "くらうどサービスとくらうど", "クラウドサービスとクラウド"},
        {kana, "あくらうどい", "あクラウドい"},
        {kana, "クラウド", "クラウド"},
        {{{"open ai", "OpenAI"}}, "open ai rocks", "OpenAI rocks"},
        {{{"open ai", "OpenAI"}}, "Open AI rocks", "Open AI rocks"},
        {{{"c++", "C++"}}, "c++ and c++20", "C++ and C++20"},
        // Each search resumes after the previous match.
        {{{"ああ", "X"}}, "あああああ", "XXあ"},
    });
}

TEST(GlossaryEntry, LiteralTermsMatchCanonicallyEquivalentCharacters) {
    const std::string cafeComposed = "caf\u00e9";
    const std::string cafeDecomposed = "cafe\u0301";
    expectAll({
        {{{cafeComposed, "CAFE"}}, cafeDecomposed + " au lait", "CAFE au lait"},
        {{{cafeDecomposed, "CAFE"}}, "un " + cafeComposed, "un CAFE"},
        {{{"ご", "GO"}}, "こ\u3099とう", "GOとう"},
        // A base letter alone is not the whole character that carries a mark.
        {{{"こ", "KO"}}, "ごこ\u3099", "ごこ\u3099"},
        {{{"\u00e9", "E"}}, "e\u0301e\u0301\u0323", "Ee\u0301\u0323"},
    });
    EXPECT_EQ((GlossaryEntry{cafeComposed, "x"}), (GlossaryEntry{cafeDecomposed, "x"}));
    EXPECT_NE((GlossaryEntry{"cafe", "x"}), (GlossaryEntry{cafeComposed, "x"}));
    EXPECT_NE((GlossaryEntry{cafeComposed, "x"}), (GlossaryEntry{cafeComposed, "X"}));
}

TEST(GlossaryEntry, MatchesNeverSplitACharacter) {
    const std::string thumbsUp = "\U0001F44D";
    const std::string mediumSkin = "\U0001F3FD";
    const std::string japan = "\U0001F1EF\U0001F1F5";  // regional indicators J and P
    const std::string jp = "\U0001F1EF", pj = "\U0001F1F5\U0001F1EF";
    expectAll({
        // An emoji with a skin tone is one character; the bare thumb beside it is another.
        {{{thumbsUp, "OK"}}, thumbsUp + mediumSkin + " " + thumbsUp, thumbsUp + mediumSkin + " OK"},
        // "e" as a whole word, and as a literal, is not the "e" of a decomposed "é".
        {{{"e", "E"}}, "e\u0301 e", "e\u0301 E"},
        // "ガ" written as "カ" + U+3099 (voiced mark) holds no "カ".
        {{{"カ", "KA"}}, "カ\u3099とカ", "カ\u3099とKA"},
        {{{"ガ", "GA"}}, "カ\u3099とガ", "GAとGA"},
        // A flag is two regional indicators; one of them, or a pair across two flags, is no
        // character of the text.
        {{{jp, "J"}}, japan + japan, japan + japan},
        {{{pj, "X"}}, japan + japan, japan + japan},
        {{{japan, "JP"}}, japan + japan, "JPJP"},
        // A term that ends on a combining mark matches only where no further mark follows.
        {{{"e\u0301", "É"}}, "e\u0301 e\u0301\u0302 e\u0301", "É e\u0301\u0302 É"},
        {{{"こ\u3099", "GO"}}, "こ\u3099\u3099 ご", "こ\u3099\u3099 GO"},
        // Marks of class 0 join a character too (a Devanagari vowel sign, Hangul jamo).
        {{{"क", "ka"}}, "कि क", "कि ka"},
        {{{"\u1100", "g"}}, "\u1100\u1161 \u1100", "\u1100\u1161 g"},
    });
}

// Literal search written the slow, obvious way: characters begin where normalization has a
// boundary and a reader's character (grapheme cluster) begins; the earliest start from which
// some run of whole characters decomposes to the same as `from` is a match, and the search
// goes on after it.
std::string slowLiteralReplace(const std::string& text, const std::string& from, const std::string& to) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    const icu::UnicodeString needle = nfd->normalize(icu::UnicodeString::fromUTF8(from), status);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    characters->setText(input);
    std::vector<int32_t> boundaries;
    for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
        if ((i == 0 || nfd->hasBoundaryBefore(input.char32At(i))) && characters->isBoundary(i)) boundaries.push_back(i);
    }
    boundaries.push_back(input.length());
    std::string out;
    int32_t copied = 0;
    for (std::size_t s = 0; s + 1 < boundaries.size(); ++s) {
        if (boundaries[s] < copied) continue;
        for (std::size_t e = s + 1; e < boundaries.size(); ++e) {
            const icu::UnicodeString piece = input.tempSubStringBetween(boundaries[s], boundaries[e]);
            if (nfd->normalize(piece, status) != needle) continue;
            input.tempSubStringBetween(copied, boundaries[s]).toUTF8String(out);
            out += to;
            copied = boundaries[e];
            break;
        }
    }
    input.tempSubStringBetween(copied).toUTF8String(out);
    return out;
}

TEST(GlossaryEntry, LiteralSearchAgreesWithCharacterByCharacterComparison) {
    // Composed and decomposed kana and Latin letters, stacked marks in either order, Hangul
    // and its jamo, and characters outside the BMP.
    const std::vector<std::string> pieces = {"a", "e", "\u00e9", "e\u0301", "\u0301", "\u0323", "こ", "ご",
                                             "こ\u3099", "\u3099", "가", "\u1100\u1161", "\u11a8", "😀", " "};
    const std::vector<std::string> spellings = {"\u00e9", "e\u0301", "ご", "こ\u3099", "こ", "e\u0301\u0323",
                                                "e\u0323\u0301", "가", "\u1100", "😀 ", "\u0301", "ごこ"};
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) text += pieces[rng() % pieces.size()];
        const std::string& from = spellings[rng() % spellings.size()];
        const std::vector<GlossaryEntry> glossary = {{from, "<>"}};
        ASSERT_EQ(GlossaryEntry::apply(glossary, text), slowLiteralReplace(text, from, "<>"))
            << "from [" << from << "] in [" << text << "]";
    }
}

TEST(GlossaryEntry, EntriesThatCannotChangeAnythingAreSkipped) {
    expectAll({
        {{}, "same text", "same text"},
        {{{"", "x"}}, "same text", "same text"},
        {{{"same", "same"}}, "same text", "same text"},
        {{{"caf\u00e9", "cafe\u0301"}}, "caf\u00e9", "caf\u00e9"},  // equal under canonical equivalence
        {{{"absent", "x"}, {"無い", "y"}}, "same text", "same text"},
    });
}

TEST(GlossaryEntry, EarliestStartWinsThenEarlierEntry) {
    expectAll({
        {{{"New York", "NYC"}, {"York", "YORK"}}, "New York", "NYC"},
        {{{"New", "NEW"}, {"New York", "NYC"}}, "New York", "NEW York"},
        {{{"New York", "NYC"}, {"New", "NEW"}}, "New York", "NYC"},
        {{{"York", "YORK"}, {"New York", "NYC"}}, "New York", "NYC"},
        {{{"gpt", "GPT"}, {"gpt", "G.P.T."}}, "gpt", "GPT"},
        {{{"東京都", "Tokyo"}, {"京都", "Kyoto"}}, "東京都と京都", "TokyoとKyoto"},
    });
}

TEST(GlossaryEntry, ReplacementsAreNeverMatchedAgainAndInsertedLiterally) {
    expectAll({
        {{{"a", "b"}, {"b", "c"}}, "a b", "b c"},
        {{{"b", "c"}, {"a", "b"}}, "a b", "b c"},
        {{{"くらうど", "クラウド"}, {"クラウド", "雲"}}, "くらうどとクラウド", "クラウドと雲"},
        {{{"price", "$1"}}, "the price", "the $1"},
        {{{"値段", "\\0 $0 ${x}"}}, "値段は", "\\0 $0 ${x}は"},
        {{{"x", " padded "}}, "x", " padded "},
    });
}

}  // namespace
}  // namespace velory
