#include "VeloryCore/correction/GlossaryEntry.h"

#include <gtest/gtest.h>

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
