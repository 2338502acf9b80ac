#include "VeloryCore/transcription/SpeechLocale.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

TEST(SpeechLocale, Bcp47IdentifierOfSettingsAndPlatformForms) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"en_US", "en-US"}, {"en-US", "en-US"},           {"ja_JP", "ja-JP"},
        {"ja", "ja"},       {"zh_Hans_CN", "zh-Hans-CN"}, {"", "und"},
    };
    for (const auto& [identifier, expected] : cases) EXPECT_EQ(SpeechLocale::bcp47Identifier(identifier), expected);
}

TEST(SpeechLocale, DisplayNameInTheGivenLanguageOrNoneForAnUnknownLanguage) {
    EXPECT_EQ(SpeechLocale::displayName("de-DE", "en_US"), "German (Germany)");
    EXPECT_EQ(SpeechLocale::displayName("ja-JP", "ja_JP"), "日本語 (日本)");
    EXPECT_EQ(SpeechLocale::displayName("qq-QQ", "en_US"), std::nullopt);
    EXPECT_EQ(SpeechLocale::displayName("qq", "en_US"), std::nullopt);
}

}  // namespace
}  // namespace velory
