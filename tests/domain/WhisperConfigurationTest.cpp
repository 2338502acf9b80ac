#include "VeloryCore/domain/WhisperConfiguration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace velory {
namespace {

const WhisperConfiguration kWithKey{
    .apiKey = "gsk_secret123",
    .model = "whisper-large-v3",
    .language = "en",
    .prompt = "Hello \"world\"\n\xE3\x80\x82",
    .responseFormat = "json",
};

TEST(WhisperConfiguration, DefaultConfigurationHasTheFixedValues) {
    const auto& d = WhisperConfiguration::defaultConfiguration();
    EXPECT_EQ(d.apiKey, "");
    EXPECT_EQ(d.model, "whisper-large-v3-turbo");
    EXPECT_EQ(d.language, "ja");
    EXPECT_EQ(d.prompt, WhisperConfiguration::defaultPrompt());
    EXPECT_EQ(d.prompt.size(), 111u);
    EXPECT_EQ(d.responseFormat, "json");
    EXPECT_EQ(&d, &WhisperConfiguration::defaultConfiguration());
}

TEST(WhisperConfiguration, EqualityComparesEveryFieldIncludingTheKey) {
    EXPECT_EQ(kWithKey, kWithKey);
    for (auto field : {&WhisperConfiguration::apiKey, &WhisperConfiguration::model, &WhisperConfiguration::language,
                       &WhisperConfiguration::prompt, &WhisperConfiguration::responseFormat}) {
        WhisperConfiguration changed = kWithKey;
        changed.*field += "x";
        EXPECT_NE(changed, kWithKey);
    }
}

TEST(WhisperConfiguration, EncodesFourKeysInOrderAndNeverTheKey) {
    nlohmann::ordered_json encoded = kWithKey;
    EXPECT_EQ(encoded.dump(),
              "{\"model\":\"whisper-large-v3\",\"language\":\"en\",\"prompt\":\"Hello \\\"world\\\"\\n\xE3\x80\x82\","
              "\"response_format\":\"json\"}");
    const nlohmann::json unordered = kWithKey;
    EXPECT_EQ(unordered.size(), 4u);
    for (const std::string& text : {encoded.dump(), unordered.dump()})
        EXPECT_EQ(text.find("gsk_secret123"), std::string::npos) << text;
    EXPECT_FALSE(unordered.contains("apiKey"));
    EXPECT_FALSE(unordered.contains("api_key"));
}

TEST(WhisperConfiguration, RoundTripDropsOnlyTheKey) {
    const auto decoded = nlohmann::json(kWithKey).get<WhisperConfiguration>();
    EXPECT_NE(decoded, kWithKey);
    WhisperConfiguration withoutKey = kWithKey;
    withoutKey.apiKey.clear();
    EXPECT_EQ(decoded, withoutKey);
    EXPECT_EQ(nlohmann::ordered_json(withoutKey).get<WhisperConfiguration>(), withoutKey);
}

TEST(WhisperConfiguration, DecodingIgnoresAStrayKeyFieldAndExtraFields) {
    const auto j = nlohmann::json::parse(
        R"({"apiKey":"k","model":"m","language":"","prompt":"p","response_format":"text","extra":1})");
    const auto decoded = j.get<WhisperConfiguration>();
    EXPECT_EQ(decoded, (WhisperConfiguration{"", "m", "", "p", "text"}));
}

TEST(WhisperConfiguration, DecodingRequiresAllFourKeysAsStrings) {
    const char* invalid[] = {
        R"({"model":"m","language":"ja","prompt":"p"})",
        R"({"model":"m","language":"ja","prompt":"p","responseFormat":"json"})",
        R"({"language":"ja","prompt":"p","response_format":"json"})",
        R"({"model":"m","prompt":"p","response_format":"json"})",
        R"({"model":"m","language":"ja","response_format":"json"})",
        R"({"model":1,"language":"ja","prompt":"p","response_format":"json"})",
        R"({"model":"m","language":null,"prompt":"p","response_format":"json"})",
        R"({"model":"m","language":"ja","prompt":["p"],"response_format":"json"})",
        R"({"model":"m","language":"ja","prompt":"p","response_format":true})",
        R"(["m","ja","p","json"])",
        R"("whisper")",
    };
    for (const char* text : invalid) {
        const auto j = nlohmann::json::parse(text);
        EXPECT_THROW(j.get<WhisperConfiguration>(), nlohmann::json::exception) << text;
    }
}

}  // namespace
}  // namespace velory
