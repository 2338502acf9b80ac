// ctest-process-per-case: a case checks that the engines are not in the process yet.
#include "VeloryCore/platform/whisper/WhisperLocales.h"

#include "VeloryCore/platform/engines/EngineLibrary.h"

#include <gtest/gtest.h>
#include <whisper.h>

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

// The list is the program's own, so the languages can be offered without the engine in the
// process; it must stay whisper.cpp's, code for code and in its id order.
TEST(WhisperLocales, AreWhisperCppsLanguagesWithoutLoadingTheEngine) {
    const auto& all = WhisperLocales::all();
    EXPECT_FALSE(engines::isLoaded()) << "listing the languages loaded the engines";
    ASSERT_EQ(static_cast<int>(all.size()), whisper_lang_max_id() + 1);
    for (int id = 0; id <= whisper_lang_max_id(); ++id) EXPECT_EQ(all[id].whisperCode, whisper_lang_str(id)) << id;
}

TEST(WhisperLocales, OnlyListedIdentifiersMapBack) {
    for (const char* other : {"en", "en_US", "jw-ID", "zh-Hans-CN", "", "xx-XX"})
        EXPECT_FALSE(WhisperLocales::whisperCode(other)) << other;
}

}  // namespace
}  // namespace velory::whisper
