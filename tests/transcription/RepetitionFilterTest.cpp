#include "VeloryCore/transcription/RepetitionFilter.h"

#include <gtest/gtest.h>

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

TEST(RepetitionFilter, ReturnsTextWithoutRunsByteForByte) {
    const std::string malformed = "abc \xff\xfe \xed\xa0\x80 def";
    EXPECT_EQ(RepetitionFilter::filter(malformed), malformed);
}

}  // namespace
}  // namespace velory
