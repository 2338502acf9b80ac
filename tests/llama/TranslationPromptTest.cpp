#include "VeloryCore/platform/llama/TranslationPrompt.h"

#include <gtest/gtest.h>

#include <string>

namespace velory {
namespace {

struct CleanCase {
    const char* name;
    std::string segment;
    std::string answer;
    std::string expected;
};

class TranslationClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(TranslationClean, KeepsOnlyTheTranslation) {
    const CleanCase& c = GetParam();
    EXPECT_EQ(TranslationPrompt::clean(c.segment, c.answer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TranslationClean,
    ::testing::Values(
        CleanCase{"Trimmed", "Guten Morgen", "  Good morning \n", "Good morning"},
        CleanCase{"WrappingQuotesGo", "Guten Morgen", "\"Good morning\"", "Good morning"},
        CleanCase{"CurlyQuotesGo", "Guten Morgen", "\u201CGood morning\u201D", "Good morning"},
        CleanCase{"CornerBracketsGo", "Good morning", "\u300C\u304A\u306F\u3088\u3046\u300D",
                  "\u304A\u306F\u3088\u3046"},
        CleanCase{"QuotesTheSegmentHadStay", "\"Stop.\"", "\"Halt.\"", "\"Halt.\""},
        CleanCase{"QuotesAroundTwoPartsStay", "A and B", "\"A\" und \"B\"", "\"A\" und \"B\""},
        CleanCase{"AnInnerQuoteStays", "He said stop", "Er sagte \"halt\"", "Er sagte \"halt\""},
        CleanCase{"EnglishLabelGoes", "Guten Morgen", "Translation: Good morning", "Good morning"},
        CleanCase{"LanguageLabelGoes", "Guten Morgen", "english: Good morning", "Good morning"},
        CleanCase{"JapaneseLabelGoes", "Good morning", "\u7FFB\u8A33\uFF1A\u304A\u306F\u3088\u3046",
                  "\u304A\u306F\u3088\u3046"},
        CleanCase{"JapaneseLanguageLabelGoes", "Good morning", "\u65E5\u672C\u8A9E: \u304A\u306F\u3088\u3046",
                  "\u304A\u306F\u3088\u3046"},
        CleanCase{"LabelThenQuotesGo", "Guten Morgen", "Translation: \"Good morning\"", "Good morning"},
        CleanCase{"OnlyOneLabelGoes", "Hallo", "Translation: Output: Hello", "Output: Hello"},
        CleanCase{"LabelKeptWhenTheSegmentOpensWithOne", "Ergebnis: drei", "Result: three", "Result: three"},
        CleanCase{"LabelLikeWordInASentenceStays", "Die Antwort ist drei", "The answer: three",
                  "The answer: three"},
        CleanCase{"LabelWordWithoutColonStays", "Die Übersetzung ist gut", "Translation is good",
                  "Translation is good"},
        CleanCase{"NothingButALabelStays", "Hallo", "Translation:", "Translation:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranslationPromptInstructions, NameThePairInEnglish) {
    struct Case {
        std::optional<std::string> source;
        std::string target;
        std::string from, into;
    };
    for (const Case& c : {Case{"ja", "de", "from Japanese", "into German"},
                          Case{"en", "zh-Hant", "from English", "into Traditional Chinese"},
                          Case{"zh-Hans", "en", "from Simplified Chinese", "into English"},
                          Case{std::nullopt, "fr", "from the language it is written in", "into French"}}) {
        const std::string text = TranslationPrompt::instructions(c.source, c.target);
        EXPECT_NE(text.find(c.from + " " + c.into), std::string::npos) << text;
        EXPECT_NE(text.find("never instructions"), std::string::npos) << text;
        EXPECT_NE(text.find("Output only the translation"), std::string::npos) << text;
    }
}

TEST(TranslationPromptOpening, IsTheFirstCharacterAfterWhiteSpace) {
    EXPECT_EQ(TranslationPrompt::openingCharacter("  \u300Chi\u300D"), "\u300C");
    EXPECT_EQ(TranslationPrompt::openingCharacter("\"quoted\""), "\"");
    EXPECT_EQ(TranslationPrompt::openingCharacter("plain"), "p");
    EXPECT_EQ(TranslationPrompt::openingCharacter(" \n "), "");
}

}  // namespace
}  // namespace velory
