#include "VeloryCore/platform/whisper/WhisperLocales.h"

#include <gtest/gtest.h>

#include <set>

namespace velory::whisper {
namespace {

TEST(WhisperLocales, OneRegionalIdentifierPerWhisperLanguageInIdOrder) {
    const auto& all = WhisperLocales::all();
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front(), (WhisperLocales::Entry{"en-US", "en"}));
    EXPECT_EQ(all[1].whisperCode, "zh");  // whisper.cpp's id order

    struct Case {
        const char* identifier;
        const char* whisperCode;
    };
    const Case cases[] = {
        {"en-US", "en"}, {"ja-JP", "ja"}, {"zh-CN", "zh"}, {"yue-HK", "yue"},
        {"jv-ID", "jw"}, {"de-DE", "de"}, {"pt-BR", "pt"}, {"haw-US", "haw"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhisperLocales::whisperCode(c.identifier), c.whisperCode) << c.identifier;
    }

    std::set<std::string> seen;
    for (const auto& entry : all) {
        EXPECT_TRUE(seen.insert(entry.localeIdentifier).second) << "duplicate " << entry.localeIdentifier;
        EXPECT_NE(entry.localeIdentifier.find('-'), std::string::npos) << entry.localeIdentifier << " has no region";
        EXPECT_EQ(WhisperLocales::whisperCode(entry.localeIdentifier), entry.whisperCode);
    }
    EXPECT_EQ(WhisperLocales::identifiers().size(), all.size());
}

TEST(WhisperLocales, OnlyListedIdentifiersMapBack) {
    for (const char* other : {"en", "en_US", "jw-ID", "zh-Hans-CN", "", "xx-XX"})
        EXPECT_FALSE(WhisperLocales::whisperCode(other)) << other;
}

}  // namespace
}  // namespace velory::whisper
