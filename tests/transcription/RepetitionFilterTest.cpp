#include "VeloryCore/transcription/RepetitionFilter.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velory {
namespace {

std::string times(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

struct Case {
    std::string text;
    std::string expected;
};

void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(RepetitionFilter::filter(c.text), c.expected) << "text [" << c.text << "]";
    }
}

TEST(RepetitionFilter, CollapsesFiveOrMoreCopiesToOne) {
    expectAll({
        {times("ha", 5), "ha"},
        {times("ha", 4), times("ha", 4)},
        {times("ha", 37), "ha"},
        {times("はい", 5), "はい"},
        {times("That is it. ", 5), "That is it. "},
        {times("Thank you.\n", 5), "Thank you.\n"},
        {times("ABC", 6), "ABC"},
        // The shortest repeating unit wins: ten "a" are five "aa".
        {times("a", 10), "aa"},
        {times("a", 8), times("a", 8)},
        {"", ""},
    });
}

TEST(RepetitionFilter, LeavesNumericUnitsAlone) {
    expectAll({
        {times("1", 10), times("1", 10)},
        {times("12", 5), times("12", 5)},
        {times("a1", 5), "a1"},
        {times("１２", 5), times("１２", 5)},        // full-width digits
        {times("٣٤", 5), times("٣٤", 5)},            // Arabic-Indic digits
        {times("一二", 5), times("一二", 5)},        // numeric ideographs
        {times("一つ", 5), "一つ"},                  // つ is no number
        {"電話は" + times("00", 6) + "です", "電話は" + times("00", 6) + "です"},
    });
}

TEST(RepetitionFilter, CopiesTextAroundRunsExactly) {
    expectAll({
        {"Start " + times("ha", 5) + " middle " + times("ok", 5) + " end", "Start ha middle ok end"},
        {times("えーと", 5) + "、gpt です", "えーと、gpt です"},
        {"  " + times("はいはい、", 6) + "  終わり\n", "  はいはい、  終わり\n"},
        // A skipped numeric run does not swallow the text before the next collapsed run.
        {"x" + times("7", 10) + "y" + times("no", 5) + "z", "x" + times("7", 10) + "ynoz"},
    });
}

TEST(RepetitionFilter, UnitLengthCountsCodePoints) {
    // One emoji is one code point but two UTF-16 units: five of them are no two-character unit.
    expectAll({
        {times("😀", 5), times("😀", 5)},
        {times("😀", 10), "😀😀"},
    });
    const std::string forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    const std::string fortyOne = forty + "O";
    expectAll({
        {times(forty, 5), forty},
        {times(fortyOne, 5), times(fortyOne, 5)},
    });
}

TEST(RepetitionFilter, CollapsesARunFarLongerThanTheEngineDefaultAllows) {
    // Some 400,000 copies exceed ICU's default backtrack memory; the run must still collapse.
    EXPECT_EQ(RepetitionFilter::filter("前" + times("ha", 400000) + "後"), "前ha後");
}

// The rule written the plain way: one find() after another over the whole text.
std::string plainSearch(const std::string& text) {
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(
        new icu::RegexMatcher(u"(.{2,40}?)\\1{4,}", input, UREGEX_DOTALL, status));
    matcher->setStackLimit(0, status);
    std::string out;
    int32_t copied = 0;
    while (matcher->find(status)) {
        const icu::UnicodeString unit = matcher->group(1, status);
        bool numeric = true;
        for (int32_t i = 0; i < unit.length(); i = unit.moveIndex32(i, 1)) {
            numeric = numeric && u_getIntPropertyValue(unit.char32At(i), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        }
        if (numeric) continue;
        input.tempSubStringBetween(copied, matcher->start(status)).toUTF8String(out);
        unit.toUTF8String(out);
        copied = matcher->end(status);
    }
    input.tempSubStringBetween(copied).toUTF8String(out);
    return out;
}

TEST(RepetitionFilter, FindsTheSameRunsAsAPlainSearchOverTheWholeText) {
    // Small alphabets and pasted loops make runs of every unit length, back to back,
    // overlapping and nearly complete (four copies).
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"a", "b", "ab", "はい", "1", "2", "、", " ", "\n", "😀", "x"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int parts = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < parts; ++i) {
            std::string unit;
            const int unitPieces = 1 + static_cast<int>(rng() % 6);
            for (int j = 0; j < unitPieces; ++j) unit += pieces[pick(rng)];
            text += times(unit, 1 + static_cast<int>(rng() % 7));
        }
        ASSERT_EQ(RepetitionFilter::filter(text), plainSearch(text)) << "text [" << text << "]";
    }
}

TEST(RepetitionFilter, TakesACarriageReturnLineFeedAsOneCharacterLikeTheEngine) {
    // In dot-all mode the engine's "." consumes CR LF as one character: twenty lines
    // "a" CR LF to "t" CR LF are a unit of 40 characters though they hold 60 code points.
    const auto lines = [](int count) {
        std::string unit;
        for (int i = 0; i < count; ++i) unit += std::string(1, static_cast<char>('a' + i)) + "\r\n";
        return unit;
    };
    const std::string twenty = "X " + times(lines(20), 5) + " Y";
    EXPECT_EQ(RepetitionFilter::filter(twenty), "X " + lines(20) + " Y");
    EXPECT_EQ(RepetitionFilter::filter(twenty), plainSearch(twenty));
    // Twenty-one lines are 42 characters, longer than any unit.
    const std::string twentyOne = "X " + times(lines(21), 5) + " Y";
    EXPECT_EQ(RepetitionFilter::filter(twentyOne), twentyOne);
    EXPECT_EQ(RepetitionFilter::filter(twentyOne), plainSearch(twentyOne));
}

TEST(RepetitionFilter, ReturnsTextWithoutRunsByteForByte) {
    const std::string malformed = "abc \xff\xfe \xed\xa0\x80 def";
    EXPECT_EQ(RepetitionFilter::filter(malformed), malformed);
}

}  // namespace
}  // namespace velory
