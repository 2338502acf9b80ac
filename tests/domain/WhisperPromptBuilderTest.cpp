#include "VeloryCore/domain/WhisperPromptBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velory {
namespace {

// One Japanese character (2 tokens each) and its repetitions, to build texts of an exact cost.
const std::string kHiragana = "\xE3\x81\x82";  // あ
std::string repeat(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

TEST(WhisperPromptBuilder, EstimatedTokensRoundsUpTheWeightedScalarCount) {
    struct Row {
        std::string text;
        int tokens;
    } rows[] = {
        {"", 0},
        {"a", 1},                     // 0.4
        {"abc", 2},                   // 1.2
        {"abcde", 2},                 // 2.0 exactly
        {"abcdef", 3},                // 2.4
        {kHiragana, 2},               // one scalar of three bytes counts once
        {"\xF0\x9F\x8E\xA4", 2},      // a four-byte scalar (emoji) is one scalar too
        {"e\xCC\x81", 3},             // e + combining accent: two scalars, 0.4 + 2.0
        {"\xE3\x80\x82" "ab", 3},     // 2.0 + 0.8
        {repeat("a", 560), 224},      // 224.0: exact, not 224.00000000000003
        {"\xFF", 2},                  // an ill-formed byte counts as one non-ASCII scalar
    };
    for (const auto& row : rows) EXPECT_EQ(WhisperPromptBuilder::estimatedTokens(row.text), row.tokens) << row.text;
    EXPECT_EQ(WhisperPromptBuilder::tokenBudget, 224);
}

TEST(WhisperPromptBuilder, JoinsTermsWithTheLanguagesPunctuation) {
    struct Row {
        std::string base;
        std::string language;
        std::string expected;
    } rows[] = {
        {"Base.", "en", "Base. Kubernetes, gRPC."},
        {"Base.", "fr", "Base. Kubernetes, gRPC."},
        {"Base.", "", "Base. Kubernetes, gRPC."},
        {"", "", "Kubernetes, gRPC."},
        {"", "en", "Kubernetes, gRPC."},
        {"Base.", "ja", "Base.Kubernetes\xE3\x80\x81gRPC\xE3\x80\x82"},
        {"Base.", "zh", "Base.Kubernetes\xE3\x80\x81gRPC\xE3\x80\x82"},
        {"", "ja", "Kubernetes\xE3\x80\x81gRPC\xE3\x80\x82"},
        // Language codes are compared exactly.
        {"Base.", "JA", "Base. Kubernetes, gRPC."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WhisperPromptBuilder::build(row.base, {"Kubernetes", "gRPC"}, row.language), row.expected)
            << "base=" << row.base << " language=" << row.language;
    }
}

TEST(WhisperPromptBuilder, WithoutUsableTermsTheBaseComesBackUnchanged) {
    const std::vector<std::vector<std::string>> termLists = {
        {},
        {""},
        {"  ", "\t\n", "\r\n"},
        {"\xE3\x80\x80"},  // an ideographic space is white space too
    };
    for (const auto& terms : termLists) {
        EXPECT_EQ(WhisperPromptBuilder::build("Base", terms, "en"), "Base");
        EXPECT_EQ(WhisperPromptBuilder::build("", terms, "ja"), "");
    }
}

TEST(WhisperPromptBuilder, TrimsTermsAndKeepsTheFirstSpellingOfRepeats) {
    struct Row {
        std::vector<std::string> terms;
        std::string expected;
    } rows[] = {
        {{"  Swift ", "swift", "SWIFT", "Rust"}, "Swift, Rust."},
        {{"iOS", " ios\n", "Xcode"}, "iOS, Xcode."},
        {{"\xE3\x80\x80" "Kotlin" "\xE3\x80\x80", "kotlin"}, "Kotlin."},
        {{"New York", "new  york"}, "New York, new  york."},   // inner spacing differs: two terms
        {{"\xC3\x89" "cole", "\xC3\xA9" "cole"}, "\xC3\x89" "cole."},  // É / é: Unicode case folding
        {{"caf\xC3\xA9", "cafe\xCC\x81"}, "caf\xC3\xA9."},                // é and e + U+0301
        {{"E\xCC\x81" "cole", "\xC3\xA9" "cole"}, "E\xCC\x81" "cole."},  // decomposed É / precomposed é
        {{"\xE3\x82\xAB\xE3\x82\x99", "\xE3\x82\xAC"}, "\xE3\x82\xAB\xE3\x82\x99."},  // カ + U+3099 / ガ
        {{"a", "", "b", " ", "a"}, "a, b."},
    };
    for (const auto& row : rows) EXPECT_EQ(WhisperPromptBuilder::build("", row.terms, "en"), row.expected);
}

TEST(WhisperPromptBuilder, AppendsTheTerminatorEvenAfterPunctuation) {
    EXPECT_EQ(WhisperPromptBuilder::build("Hi.", {"end."}, "en"), "Hi. end..");
    EXPECT_EQ(WhisperPromptBuilder::build("", {"\xE7\xB5\x82\xE3\x80\x82"}, "ja"),
              "\xE7\xB5\x82\xE3\x80\x82\xE3\x80\x82");
}

TEST(WhisperPromptBuilder, TakesTermsWhileTheyFitAndStopsAtTheFirstThatDoesNot) {
    // Language "ja", empty base: joiner "" and terminator "。" (2 tokens) leave 222; a
    // separator "、" costs 2 more per later term.
    const std::string exact = repeat(kHiragana, 111);  // 222 tokens
    const std::string over = repeat(kHiragana, 112);   // 224 tokens
    const std::string shortTerm = "ok";                 // 0.8 tokens

    struct Row {
        const char* name;
        std::vector<std::string> terms;
        std::string expected;
    } rows[] = {
        {"exact fit is taken", {exact}, exact + "\xE3\x80\x82"},
        {"nothing fits", {over}, ""},
        {"a short term after a long one that does not fit is not tried", {over, shortTerm}, ""},
        {"the walk stops at the first misfit", {shortTerm, over, "b"}, "ok\xE3\x80\x82"},
        // 110 characters (220) + separator (2) + "ok" (0.8) = 222.8 > 222.
        {"the separator counts", {repeat(kHiragana, 110), shortTerm}, repeat(kHiragana, 110) + "\xE3\x80\x82"},
        // 109 characters (218) + separator (2) + "ok" (0.8) = 220.8 <= 222.
        {"a later term fits with its separator",
         {repeat(kHiragana, 109), shortTerm},
         repeat(kHiragana, 109) + "\xE3\x80\x81" "ok\xE3\x80\x82"},
    };
    for (const auto& row : rows) EXPECT_EQ(WhisperPromptBuilder::build("", row.terms, "ja"), row.expected) << row.name;
}

TEST(WhisperPromptBuilder, ExactFitWorksWithAsciiWeights) {
    // English, base "Hi" (0.8) + joiner " " and terminator "." (0.8) leave 222.4 = 556
    // ASCII letters. Summed in binary floating point this boundary would be missed.
    const std::string fits = repeat("a", 556);
    EXPECT_EQ(WhisperPromptBuilder::build("Hi", {fits}, "en"), "Hi " + fits + ".");
    EXPECT_EQ(WhisperPromptBuilder::build("Hi", {fits + "a"}, "en"), "Hi");
}

TEST(WhisperPromptBuilder, BasePromptIsNeverShortened) {
    const std::string longBase = repeat(kHiragana, 120);  // 240 tokens, over the budget
    EXPECT_EQ(WhisperPromptBuilder::build(longBase, {"a", "b"}, "ja"), longBase);
    EXPECT_EQ(WhisperPromptBuilder::build(longBase, {}, "ja"), longBase);
}

}  // namespace
}  // namespace velory
