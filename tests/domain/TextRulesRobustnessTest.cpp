// Every text rule over random and hostile input: malformed UTF-8, surrogates as they reach
// us from UTF-16 text, megabyte inputs and text full of regular-expression syntax. The
// rules must neither crash nor hang (the sanitizer build catches memory faults), and keep
// their promises on what they return.
#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/domain/HallucinationFilter.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/transcription/RepetitionFilter.h"
#include "tests/fixtures/ValidUtf8.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

namespace velory {
namespace {

using test::isValidUtf8;

bool hasWhiteSpaceAtAnEnd(std::string_view text) {
    if (text.empty()) return false;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return u_isUWhiteSpace(u.char32At(0)) || u_isUWhiteSpace(u.char32At(u.length() - 1));
}

// Code points a transcript or an error text can hold, weighted towards the hard ones.
const std::vector<UChar32> kAlphabet = {
    'a', 'h', 'k', 'e', 'y', '-', '_', '/', ':', '.', '!', ' ', '\t', '\n', '\r', '1', '2', '$', '\\', '(', ')',
    '[', ']', '{', '}', '*', '+', '?', '|', '^', '"', '\'', 0x0000, 0x0085, 0x00A0, 0x00E9, 0x0301, 0x0323,
    0x200B, 0x200D, 0x2028, 0x2029, 0x3000, 0x3042, 0x3044, 0x306F, 0x3054, 0x3099, 0x30AF, 0x4E00, 0x4E8C,
    0x8996, 0x8074, 0xFF11, 0xFEFF, 0xFFFD, 0xFFFE, 0x1F600, 0x1F1EF, 0x1F1F5, 0x10FFFF, 0x0663,
};

std::string randomText(std::mt19937& rng, std::size_t codePoints) {
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    icu::UnicodeString u;
    for (std::size_t i = 0; i < codePoints; ++i) u.append(kAlphabet[pick(rng)]);
    std::string out;
    return u.toUTF8String(out);
}

std::string randomBytes(std::mt19937& rng, std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(byte(rng));
    return out;
}

std::string repeat(std::string_view unit, std::size_t totalBytes) {
    std::string out;
    out.reserve(totalBytes + unit.size());
    while (out.size() < totalBytes) out += unit;
    return out;
}

std::vector<std::string> hostileInputs() {
    std::mt19937 rng(20261216);
    std::vector<std::string> inputs = {
        "",
        std::string("\0", 1),
        "\xff\xfe\xfd",
        "\xc3",                          // truncated sequence
        "\xe3\x81",                      // truncated kana
        "\xc0\xaf",                      // overlong "/"
        "\xf4\x90\x80\x80",              // beyond U+10FFFF
        "\xed\xa0\x80",                  // high surrogate written as UTF-8 (CESU/WTF-8)
        "\xed\xbf\xbf x \xed\xa0\xbd\xed\xb8\x80",  // lone low, then a surrogate pair in CESU-8
        "Thanks for watching!\xed\xa0\x80",
        "/tmp/\xed\xa0\x80 key-\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
        "$1 \\1 \\E \\Q (?: [^ ] \\b .* +? {2,40} (a|) ((((((( ]]] \\p{ \\N{",
        "(.{2,40}?)\\1{4,}(.{2,40}?)\\1{4,}(.{2,40}?)\\1{4,}(.{2,40}?)\\1{4,}(.{2,40}?)\\1{4,}",
        // Keys touching a letter or a mark: one redaction pass must mask them.
        "gsk_Q7xvABCDEFGHIJKLMNOPです",
        "Bearer a\u0301sk-AAAAAAAAAA",
        "Bearer\u3000key-AAAAAAAAAAAA\u0301/tmp/x",
    };
    // Lone surrogates in UTF-16 text, converted to UTF-8 the way ICU converts them.
    icu::UnicodeString lone;
    lone.append(static_cast<UChar>(0xD83D)).append(u"ha").append(static_cast<UChar>(0xDE00));
    lone.append(static_cast<UChar>(0xDC00)).append(static_cast<UChar>(0xD800));
    std::string fromUtf16;
    lone.toUTF8String(fromUtf16);
    inputs.push_back(fromUtf16);
    inputs.push_back(repeat(fromUtf16, 4096));

    for (int i = 0; i < 150; ++i) inputs.push_back(randomText(rng, 1 + rng() % 600));
    for (int i = 0; i < 150; ++i) inputs.push_back(randomBytes(rng, 1 + rng() % 600));

    // Megabyte inputs where a rule could go quadratic or exhaust the regex engine; the rest
    // of the long patterns at a quarter of that keep the run short.
    constexpr std::size_t kMegabyte = 1 << 20;
    constexpr std::size_t kQuarter = kMegabyte / 4;
    inputs.push_back(randomText(rng, kMegabyte / 3));
    inputs.push_back(randomBytes(rng, kMegabyte));
    inputs.push_back(repeat("Thanks for watching! ", kMegabyte));
    inputs.push_back(repeat("ご視聴ありがとうございました。", kMegabyte));
    inputs.push_back(repeat("ha", kMegabyte));
    inputs.push_back("key-" + repeat("a", kMegabyte));
    inputs.push_back(repeat("(.*)+\\1$0", kMegabyte));
    inputs.push_back(repeat("はい", kQuarter));
    inputs.push_back("Bearer " + repeat("x.", kQuarter));
    inputs.push_back(repeat("https://x/", kQuarter));
    inputs.push_back(repeat("/tmp/", kQuarter));
    inputs.push_back(repeat(" \u3000\n", kQuarter));
    inputs.push_back(repeat("e\u0301\u0323", kQuarter));
    inputs.push_back(repeat("gpt ", kQuarter));
    inputs.push_back(repeat("abcdabcdabcdabcdX", kQuarter));
    return inputs;
}

// Compares without printing a megabyte when it fails.
void expectSame(const std::string& actual, const std::string& expected) {
    EXPECT_TRUE(actual == expected) << "got " << actual.size() << " bytes starting [" << actual.substr(0, 40)
                                    << "], expected " << expected.size() << " bytes starting ["
                                    << expected.substr(0, 40) << "]";
}

const std::vector<std::string>& inputs() {
    static const std::vector<std::string> all = hostileInputs();
    return all;
}

const std::vector<GlossaryEntry> kHostileGlossary = {
    {"gpt", "GPT"},      {"a", "$0"},          {"(.*)+", "\\1"},      {"\\E", "\\Q"}, {"", "x"},
    {"e\u0301", "E"},    {"ご視聴", "視聴"},    {"\xed\xa0\x80", "?"}, {"\xff", "\u00ff"}, {"ha", "hah"},
    {"ABC123", "abc"},   {" ", ""},            {"/tmp/", "/var/"},
};

TEST(TextRulesRobustness, SecretRedactorKeepsOrFixesEveryInput) {
    for (const std::string& in : inputs()) {
        const std::string out = SecretRedactor::redact(in);
        EXPECT_TRUE(out == in || isValidUtf8(out)) << in.substr(0, 64);
        // One pass masks everything: a second finds nothing more.
        expectSame(SecretRedactor::redact(out), out);
    }
    expectSame(SecretRedactor::redact("key-" + repeat("a", 1 << 20)), "[REDACTED]");
    expectSame(SecretRedactor::redact("see " + repeat("/tmp/", 1 << 20)), "see [PATH]");
}

TEST(TextRulesRobustness, HallucinationFilterTrimsEveryInput) {
    for (const std::string& in : inputs()) {
        // The language only decides the lone thank-you; long inputs run once.
        for (const char* language : {"ja", "", "en"}) {
            if (in.size() > 4096 && *language != 'j') continue;
            const std::string out = HallucinationFilter::filter(in, language);
            if (out == in) continue;
            EXPECT_TRUE(isValidUtf8(out)) << in.substr(0, 64);
            EXPECT_FALSE(hasWhiteSpaceAtAnEnd(out)) << in.substr(0, 64);
        }
    }
    expectSame(HallucinationFilter::filter(repeat("Thanks for watching! ", 1 << 20), "en"), "");
    expectSame(HallucinationFilter::filter(repeat("ご視聴ありがとうございました。", 1 << 20), "ja"), "");
}

TEST(TextRulesRobustness, RepetitionFilterKeepsOrFixesEveryInput) {
    for (const std::string& in : inputs()) {
        const std::string out = RepetitionFilter::filter(in);
        EXPECT_TRUE(out == in || isValidUtf8(out)) << in.substr(0, 64);
    }
    expectSame(RepetitionFilter::filter(repeat("はい", 1 << 20)), "はい");
}

TEST(TextRulesRobustness, GlossaryKeepsOrFixesEveryInput) {
    for (const std::string& in : inputs()) {
        const std::string out = GlossaryEntry::apply(kHostileGlossary, in);
        EXPECT_TRUE(out == in || isValidUtf8(out)) << in.substr(0, 64);
    }
    // 2^16 copies of "gpt "; the space entry removes the spaces.
    expectSame(GlossaryEntry::apply(kHostileGlossary, repeat("gpt ", 1 << 18)), repeat("GPT", 3 << 16));
}

TEST(TextRulesRobustness, CorrectionPromptsTakeAnyInput) {
    for (const std::string& in : inputs()) {
        if (in.size() > 4096) continue;  // prompts are built from settings, not transcripts
        for (const CorrectionMode::Value mode : CorrectionMode::allCases) {
            const std::string prompt = CorrectionMode(mode).systemPrompt(in, in, kHostileGlossary);
            EXPECT_EQ(prompt.rfind(CorrectionMode(mode).instructions(in), 0), 0u) << in.substr(0, 64);
        }
    }
}

}  // namespace
}  // namespace velory
