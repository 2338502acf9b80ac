#include "VeloryCore/domain/HallucinationFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velory {
namespace {

struct FilterCase {
    std::string text;
    std::string language;
    std::string expected;
};

void expectAllFiltered(const std::vector<FilterCase>& cases) {
    for (const FilterCase& c : cases) {
        EXPECT_EQ(HallucinationFilter::filter(c.text, c.language), c.expected)
            << "text [" << c.text << "] language [" << c.language << "]";
    }
}

const std::string kJaThanks = "ご視聴ありがとうございました。";
const std::string kJaThanksBare = "ご視聴ありがとうございました";
// The same sentence with ご and ざ decomposed (base kana + combining voiced mark U+3099).
const std::string kJaThanksDecomposed = "こ\u3099視聴ありがとうこ\u3099さ\u3099いました。";
const std::string kCredit = "Subtitles by the Amara.org community";

TEST(HallucinationFilter, LoneThankYouDependsOnLanguage) {
    expectAllFiltered({
        {"  Thank you.  ", "ja", ""},
        {"  Thank you.  ", "en", "Thank you."},
        {"  Thank you.  ", "", "Thank you."},
        {"\nThank you\n", "", "Thank you"},
        {"Thank you", "de", ""},
        {"Thank you.", "en-US", ""},  // only exactly "en" counts as English
        {"Thank you.", "EN", ""},
        {"thank you.", "ja", "thank you."},
        {"Thank you. Thank you.", "ja", "Thank you. Thank you."},
        {"Thank you. Thank you.", "en", "Thank you. Thank you."},
        // The lone thank-you is judged before the phrases are removed, not after.
        {"Thanks for watching! Thank you.", "ja", "Thank you."},
    });
}

TEST(HallucinationFilter, RemovesPhrasesAtEitherEnd) {
    expectAllFiltered({
        {kJaThanks, "en", ""},
        {kJaThanks, "ja", ""},
        {kJaThanks, "", ""},
        {"今日の会議はここまでです。" + kJaThanks, "ja", "今日の会議はここまでです。"},
        {"今日はここまで " + kJaThanksBare, "ja", "今日はここまで"},
        {kJaThanks + "\u3000次の議題に移ります", "ja", "次の議題に移ります"},
        {"Hello there. Thanks for watching!", "en", "Hello there."},
        {"Thanks for watching! Hello there.", "en", "Hello there."},
        {"Meeting notes: 議事録 Thank you for watching.", "", "Meeting notes: 議事録"},
        {kCredit + "\nHello", "en", "Hello"},
        {"本日の発表は以上です Thank you for watching!", "ja", "本日の発表は以上です"},
    });
}

TEST(HallucinationFilter, TextOfPhrasesOnlyBecomesEmpty) {
    expectAllFiltered({
        {"Thanks for watching! Thanks for watching!", "en", ""},
        {"Thank you for watching! Thanks for watching!", "en", ""},
        {kJaThanksBare + " Thanks for watching! " + kJaThanks, "ja", ""},
        {"Thanks for watching! " + kCredit + " Thank you for watching. " + kJaThanks + " " + kCredit, "", ""},
        // Phrase 2 is how phrase 1 begins; cutting it where phrase 1 stands would leave a
        // stray "。" in front.
        {kJaThanks + kJaThanks + kJaThanks, "ja", ""},
        {kJaThanks + " " + kJaThanks + " " + kJaThanks, "ja", ""},
        {kJaThanks + kJaThanks + "本文", "ja", "本文"},
        {kJaThanksDecomposed + kJaThanks + kJaThanksDecomposed, "", ""},
        {"", "ja", ""},
        {" \t\r\n\u3000\u00a0\u2028\u0085 ", "en", ""},
    });
}

TEST(HallucinationFilter, PhrasesInsideOrAlteredStay) {
    expectAllFiltered({
        {"thanks for watching!", "en", "thanks for watching!"},
        {"I said Thanks for watching! to them", "en", "I said Thanks for watching! to them"},
        {"Thanks for watching\uff01", "en", "Thanks for watching\uff01"},  // full-width "!"
        {"つまりご視聴ありがとうございましたと言った", "ja", "つまりご視聴ありがとうございましたと言った"},
        // A combining mark on the last "." makes it another character: the phrase is not there.
        {"Hello Thank you for watching.\u0301", "en", "Hello Thank you for watching.\u0301"},
        {"Thanks for watching!\u0301 Hi", "en", "Thanks for watching!\u0301 Hi"},
    });
}

TEST(HallucinationFilter, MatchesCanonicallyEquivalentForms) {
    expectAllFiltered({
        {kJaThanksDecomposed, "ja", ""},
        {"今日はここまで。" + kJaThanksDecomposed, "ja", "今日はここまで。"},
        {kJaThanksDecomposed + " そして", "ja", "そして"},
        // The text keeps its own form where nothing is removed.
        {"ここ\u3099まで " + kJaThanks, "ja", "ここ\u3099まで"},
    });
}

TEST(HallucinationFilter, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    expectAllFiltered({
        {" a ", "ja", "a"},
        {"\u3000本文\u3000", "", "本文"},
        {"\u2029x\u2028\u0085", "", "x"},
        {"\u00a0\u2003x\u202f\u205f", "", "x"},
        {"\t" + kJaThanks + "\n本文 \n", "ja", "本文"},
        // Not white space: zero-width space and the byte-order mark stay.
        {"\u200bx\ufeff", "", "\u200bx\ufeff"},
    });
}

}  // namespace
}  // namespace velory
