#include "VeloryCore/domain/DictationLanguage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velory {
namespace {

TEST(DictationLanguage, SupportedLanguagesInSettingsOrder) {
    const std::vector<std::string_view> expected{"ja", "en", "zh", "ko", "es", "fr", "de"};
    EXPECT_EQ(std::vector<std::string_view>(DictationLanguage::supportedLanguages.begin(),
                                            DictationLanguage::supportedLanguages.end()),
              expected);
}

TEST(DictationLanguage, DefaultLanguageFromThePreferredLanguages) {
    struct Row {
        std::vector<std::string> preferred;
        std::string expected;
    } rows[] = {
        {{"ja-JP", "en-US"}, "ja"},
        {{"en-US"}, "en"},
        {{"en-US", "ja-JP"}, ""},   // English plus another supported language: auto-detect
        {{"en-GB", "pt-BR"}, "en"}, // Portuguese is not supported, so English alone counts
        {{"pt-BR", "ja-JP"}, ""},   // unsupported first choice: auto-detect
        {{"zh-Hans-CN"}, "zh"},
        {{"EN_us"}, "en"},
        {{"fr_FR", "de"}, "fr"},
        {{"ko"}, "ko"},
        {{"de-CH", "en"}, "de"},
        {{"en", "en-GB", "EN-AU"}, "en"},  // repeated English is still English only
        {{"en-US", "pt-BR", "es-MX"}, ""},  // a supported language later in the list counts too
        {{"JA"}, "ja"},
        {{"jav"}, ""},  // a three-letter code is not cut to two
        {{""}, ""},
        {{}, ""},
    };
    for (const auto& row : rows) {
        std::string joined;
        for (const auto& id : row.preferred) joined += id + ",";
        EXPECT_EQ(DictationLanguage::defaultLanguage(row.preferred), row.expected) << joined;
    }
}

TEST(DictationLanguage, EffectiveLanguageFollowsAKnownKeyboardLanguage) {
    struct Row {
        std::string selected;
        bool follow;
        std::string keyboard;
        std::string expected;
    } rows[] = {
        {"ja", true, "en", "en"},
        {"ja", true, "", "ja"},
        {"ja", false, "en", "ja"},
        {"", true, "ko", "ko"},
        {"", true, "", ""},
        {"", false, "ko", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DictationLanguage::effectiveLanguage(row.selected, row.follow, row.keyboard), row.expected)
            << row.selected << "/" << row.follow << "/" << row.keyboard;
    }
}

TEST(DictationLanguage, OutputLanguageByCorrectionMode) {
    using M = CorrectionMode;
    const std::optional<std::string> none;
    struct Row {
        CorrectionMode::Value mode;
        std::optional<std::string> detected;
        std::string dictation;
        std::optional<std::string> expected;
    } rows[] = {
        {M::translate, "en", "", "ja"},
        {M::translate, "ja", "", "en"},
        {M::translate, none, "en", "ja"},
        {M::translate, none, "", "en"},
        {M::translate, "ko", "en", "en"},  // the detected language wins over the dictation language
        {M::translate, "en", "ja", "ja"},
        {M::translate, "EN", "", "en"},    // only exactly "en" goes to Japanese
        {M::cleanup, "ko", "", "ko"},
        {M::cleanup, "ko", "ja", "ko"},
        {M::cleanup, none, "", none},
        {M::cleanup, none, "fr", "fr"},
        {M::formal, none, "de", "de"},
        {M::formal, "en", "ja", "en"},
        {M::bullets, "zh", "", "zh"},
        {M::bullets, none, "", none},
        {M::custom, "en", "ja", none},
        {M::custom, none, "en", none},
        {M::custom, none, "", none},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DictationLanguage::outputLanguage(row.mode, row.detected, row.dictation), row.expected)
            << CorrectionMode(row.mode).rawValue() << " detected=" << row.detected.value_or("<none>")
            << " dictation=" << row.dictation;
    }
}

}  // namespace
}  // namespace velory
