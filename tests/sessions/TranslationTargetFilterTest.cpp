// The translation target filter and the language values it compares, on ICU's data.
#include "VeloryCore/sessions/TranslationTargetFilter.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

TranslationTargetFilter::Target target(const std::string& code) {
    return {code, TranslationLanguage::fromIdentifier(code)};
}

std::vector<std::string> codes(const std::vector<TranslationTargetFilter::Target>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(t.code);
    return out;
}

TEST(TranslationTargetFilter, DropsTheSourcesOwnLanguage) {
    struct Case {
        const char* name;
        std::vector<TranslationTargetFilter::Target> targets;
        std::optional<std::string> source;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {"noSourceKeepsEverything", {target("en"), target("ja"), target("zh")}, std::nullopt, {"en", "ja", "zh"}},
        {"emptyList", {}, "en", {}},
        {"theSourceCodeItselfGoes", {target("de"), target("ja"), target("fr")}, "ja", {"de", "fr"}},
        {"codeEqualToTheSourceGoesEvenWithAnotherLanguageValue",
         {{"ja", TranslationLanguage{"ko", "Kore"}}, target("de")},
         "ja",
         {"de"}},
        {"regionPlaysNoPart", {target("en-US"), target("de")}, "en-GB", {"de"}},
        {"regionPlaysNoPartTheOtherWay", {target("en-GB"), target("fr")}, "en-US", {"fr"}},
        {"traditionalStaysForSimplified", {target("zh-Hant"), target("en")}, "zh-Hans", {"zh-Hant", "en"}},
        {"simplifiedStaysForTraditional", {target("zh-Hans"), target("en")}, "zh-Hant", {"zh-Hans", "en"}},
        {"taiwanIsTraditionalSoStaysForChinese", {target("zh-TW"), target("zh-CN")}, "zh", {"zh-TW"}},
        {"chineseStaysForTaiwan", {target("zh"), target("zh-Hant")}, "zh-TW", {"zh"}},
        {"aTargetWithoutLanguageStaysForASourceWithOne", {target("und"), target("ja")}, "ja-JP", {"und"}},
        {"aTargetWithALanguageStaysForASourceWithout", {target("en"), target("ja")}, "und", {"en", "ja"}},
        {"orderIsKept", {target("ko"), target("en"), target("de"), target("ar")}, "en", {"ko", "de", "ar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes(TranslationTargetFilter::filter(c.targets, c.source)), c.kept);
    }
}

TEST(TranslationLanguage, LanguageAsWrittenScriptAsLikely) {
    struct Case {
        const char* identifier;
        std::optional<std::string> language;
        std::optional<std::string> script;
    };
    const std::vector<Case> cases{
        {"en-GB", "en", "Latn"},   {"zh", "zh", "Hans"},      {"zh-TW", "zh", "Hant"},
        {"zh-Hant", "zh", "Hant"}, {"sr-Latn", "sr", "Latn"}, {"ja", "ja", "Jpan"},
        {"und", std::nullopt, "Latn"},
        {"qaa", "qaa", std::nullopt},  // a private-use language: ICU knows no script for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        const TranslationLanguage language = TranslationLanguage::fromIdentifier(c.identifier);
        EXPECT_EQ(language.languageCode, c.language);
        EXPECT_EQ(language.script, c.script);
    }
}

TEST(TranslationLanguage, MinimalIdentifiersAndNames) {
    struct Case {
        const char* identifier;
        const char* minimal;
    };
    for (const Case& c : std::vector<Case>{{"en-US", "en"}, {"en-GB", "en-GB"}, {"zh-Hans-CN", "zh"},
                                          {"zh-Hant-TW", "zh-TW"}, {"ja-JP", "ja"}, {"pt-BR", "pt"},
                                          {"und", "und"}}) {
        EXPECT_EQ(TranslationLanguage::minimalIdentifier(c.identifier), c.minimal) << c.identifier;
    }
    EXPECT_EQ(TranslationLanguage::displayName("de", "en"), "German");
    EXPECT_EQ(TranslationLanguage::displayName("de", "ja"), "ドイツ語");
    EXPECT_EQ(TranslationLanguage::displayName("zh-TW", "en"), "Chinese (Taiwan)");
    EXPECT_EQ(TranslationLanguage::displayName("qaa", "en"), std::nullopt) << "no name: none, not the code";
}

}  // namespace
}  // namespace velory
