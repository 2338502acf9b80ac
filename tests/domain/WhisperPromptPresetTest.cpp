#include "VeloryCore/domain/WhisperPromptPreset.h"

#include "VeloryCore/domain/WhisperConfiguration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace velory {
namespace {

struct PresetRow {
    WhisperPromptPreset::Value preset;
    const char* rawValue;
    const char* localizationKey;
    const char* promptText;
    std::size_t utf8Bytes;
};

// The texts are written here as escaped UTF-8 bytes, independently of the source file's
// literals, so a changed character or a half-width comma shows up as a mismatch.
const PresetRow kRows[] = {
    {WhisperPromptPreset::bilingual, "bilingual", "preset.bilingual",
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x82Hello. "
     "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE3\x80\x81\xE3\x81\xA8\xE3\x81\xA6\xE3\x82\x82"
     "\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD\xE3\x80\x82"
     "Today is a beautiful day. "
     "\xE3\x81\x93\xE3\x82\x8C\xE3\x81\x8B\xE3\x82\x89\xE3\x80\x81\xE9\x9F\xB3\xE5\xA3\xB0"
     "\xE5\x85\xA5\xE5\x8A\x9B\xE3\x82\x92\xE9\x96\x8B\xE5\xA7\x8B\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82",
     144},
    {WhisperPromptPreset::japaneseFormal, "japaneseFormal", "preset.japanese_formal",
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x82"
     "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE3\x80\x81\xE3\x81\xA8\xE3\x81\xA6\xE3\x82\x82"
     "\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD\xE3\x80\x82"
     "\xE3\x81\x93\xE3\x82\x8C\xE3\x81\x8B\xE3\x82\x89\xE3\x80\x81\xE9\x9F\xB3\xE5\xA3\xB0"
     "\xE5\x85\xA5\xE5\x8A\x9B\xE3\x82\x92\xE9\x96\x8B\xE5\xA7\x8B\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82",
     111},
    {WhisperPromptPreset::japaneseCasual, "japaneseCasual", "preset.japanese_casual",
     "\xE3\x82\x84\xE3\x81\x82\xE3\x80\x81\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE3\x81\x84\xE3\x81\x84"
     "\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA0\xE3\x81\xAD\xE3\x80\x82"
     "\xE3\x81\x93\xE3\x82\x8C\xE3\x81\x8B\xE3\x82\x89\xE8\xA9\xB1\xE3\x81\x99\xE3\x82\x88\xE3\x80\x82",
     63},
    {WhisperPromptPreset::japaneseTechnical, "japaneseTechnical", "preset.japanese_technical",
     "\xE6\x9C\xAC\xE6\x97\xA5\xE3\x81\xAE\xE3\x82\xA2\xE3\x82\xB8\xE3\x82\xA7\xE3\x83\xB3\xE3\x83\x80"
     "\xE3\x81\xAF" "API"
     "\xE8\xA8\xAD\xE8\xA8\x88\xE3\x80\x81TypeScript\xE3\x80\x81" "CI/CD"
     "\xE3\x83\x91\xE3\x82\xA4\xE3\x83\x97\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\xB3"
     "\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
     96},
    {WhisperPromptPreset::english, "english", "preset.english",
     "Hello. Today is a beautiful day. Let's begin the voice input session.", 69},
    {WhisperPromptPreset::custom, "custom", "preset.custom", "", 0},
};

TEST(WhisperPromptPreset, EveryCaseHasItsRawValueKeyAndTextByteForByte) {
    ASSERT_EQ(std::size(kRows), WhisperPromptPreset::allCases.size());
    for (const auto& row : kRows) {
        const WhisperPromptPreset preset(row.preset);
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(preset.rawValue(), row.rawValue);
        EXPECT_EQ(preset.localizationKey(), row.localizationKey);
        EXPECT_EQ(preset.promptText(), row.promptText);
        EXPECT_EQ(preset.promptText().size(), row.utf8Bytes);
    }
}

TEST(WhisperPromptPreset, AllCasesAreInDeclarationOrder) {
    ASSERT_EQ(WhisperPromptPreset::allCases.size(), 6u);
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        EXPECT_EQ(WhisperPromptPreset::allCases[i], kRows[i].preset) << i;
    EXPECT_EQ(WhisperPromptPreset::allCases.front(), WhisperPromptPreset::bilingual);
    EXPECT_EQ(WhisperPromptPreset::allCases.back(), WhisperPromptPreset::custom);
}

TEST(WhisperPromptPreset, CustomIsEmptyAndJapaneseFormalIsTheDefaultPrompt) {
    EXPECT_TRUE(WhisperPromptPreset(WhisperPromptPreset::custom).promptText().empty());
    EXPECT_EQ(WhisperPromptPreset(WhisperPromptPreset::japaneseFormal).promptText(),
              WhisperConfiguration::defaultPrompt());
}

TEST(WhisperPromptPreset, RawValueLookupIsExactAndCaseSensitive) {
    for (const auto& row : kRows) {
        const auto found = WhisperPromptPreset::fromRawValue(row.rawValue);
        ASSERT_TRUE(found) << row.rawValue;
        EXPECT_EQ(*found, row.preset);
    }
    for (const char* text : {"japanese_technical", "JapaneseTechnical", "japanesetechnical", "japaneseTechnical ",
                             " english", "preset.english", "Custom", ""}) {
        EXPECT_FALSE(WhisperPromptPreset::fromRawValue(text)) << '"' << text << '"';
    }
}

TEST(WhisperPromptPreset, JsonFormIsTheRawValue) {
    for (const auto& row : kRows) {
        const nlohmann::json encoded = WhisperPromptPreset(row.preset);
        EXPECT_EQ(encoded, nlohmann::json(row.rawValue));
        EXPECT_EQ(encoded.get<WhisperPromptPreset>(), row.preset);
    }
    EXPECT_THROW(nlohmann::json("JapaneseFormal").get<WhisperPromptPreset>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(1).get<WhisperPromptPreset>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace velory
