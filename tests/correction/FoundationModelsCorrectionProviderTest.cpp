// On-device correction over the simulated language model, and the Linux backend's answer
// that there is no model.
#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/platform/linux/LinuxLanguageModelService.h"
#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using Exchange = SimulatedLanguageModelService::Exchange;

std::string repeated(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

class FoundationModelsCorrectionProviderTest : public ::testing::Test {
protected:
    void answerWith(std::string answer) {
        model->setResponder([answer](const Exchange&) { return answer; });
    }
    TextCorrection correct(std::string_view text) {
        return provider.correct(text, CorrectionMode::cleanup, "", std::nullopt, {});
    }

    std::shared_ptr<SimulatedLanguageModelService> model = std::make_shared<SimulatedLanguageModelService>();
    FoundationModelsCorrectionProvider provider{model};
};

TEST_F(FoundationModelsCorrectionProviderTest, BlankTextComesBackWithoutAnExchange) {
    EXPECT_EQ(correct("  \n "), (TextCorrection{"  \n ", CorrectionOutcome::blankInput}));
    EXPECT_TRUE(model->exchanges().empty());
}

TEST_F(FoundationModelsCorrectionProviderTest, OneExchangeWithTheModesPromptAtTemperatureZeroPointTwo) {
    answerWith("Fine.");
    const std::vector<GlossaryEntry> glossary{{"kube", "Kubernetes"}};
    provider.correct(" fine \n", CorrectionMode::custom, "Make it shorter.", "en", glossary);

    const auto exchanges = model->exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].instructions,
              CorrectionMode(CorrectionMode::custom).systemPrompt("Make it shorter.", "en", glossary));
    EXPECT_EQ(exchanges[0].prompt,
              "Apply the instructions to the transcript below and return ONLY the resulting text \u2014 never an "
              "answer, reply, or commentary.\n\nTranscript:\n fine \n");
    EXPECT_EQ(exchanges[0].options, (LanguageModelGenerationOptions{0.2, std::nullopt}));
}

TEST_F(FoundationModelsCorrectionProviderTest, JudgesTheAnswerWithoutTheRepetitionFilter) {
    const std::string input = "twelve chars";  // limit 4 * 12 + 200 = 248
    struct Case {
        std::string answer;
        TextCorrection expected;
    };
    const std::vector<Case> cases{
        {"\nTwelve chars.\n\n", {"Twelve chars.", CorrectionOutcome::corrected}},
        {"   ", {input, CorrectionOutcome::emptyReply}},
        {repeated("a", 248), {repeated("a", 248), CorrectionOutcome::corrected}},
        {repeated("a", 249), {input, CorrectionOutcome::overlongReply}},
        {repeated("thank you ", 6) + "end", {repeated("thank you ", 6) + "end", CorrectionOutcome::corrected}},
    };
    for (const Case& c : cases) {
        answerWith(c.answer);
        EXPECT_EQ(correct(input), c.expected) << "answer [" << c.answer << "]";
    }
}

TEST_F(FoundationModelsCorrectionProviderTest, ModelFailuresReachTheCaller) {
    model->setResponder([](const Exchange&) -> std::string { throw LanguageModelError("context window exceeded"); });
    EXPECT_THROW(correct("text"), LanguageModelError);
}

TEST_F(FoundationModelsCorrectionProviderTest, PrewarmKeepsOnlyTheLatestAndDoesNothingWithoutAModel) {
    FoundationModelsCorrectionProvider::prewarm(*model);
    FoundationModelsCorrectionProvider::prewarm(*model);
    EXPECT_EQ(model->prewarmCount(), 2);
    EXPECT_EQ(model->keptPrewarm(), 2);

    model->setAvailability(LanguageModelAvailability::modelNotReady);
    FoundationModelsCorrectionProvider::prewarm(*model);
    EXPECT_EQ(model->prewarmCount(), 2);
}

TEST_F(FoundationModelsCorrectionProviderTest, ExplainsEachReasonTheModelCannotBeUsed) {
    const std::vector<std::pair<LanguageModelAvailability, std::optional<std::string_view>>> cases{
        {LanguageModelAvailability::available, std::nullopt},
        {LanguageModelAvailability::deviceNotEligible, "correction.ondevice_not_eligible"},
        {LanguageModelAvailability::appleIntelligenceNotEnabled, "correction.ondevice_not_enabled"},
        {LanguageModelAvailability::modelNotReady, "correction.ondevice_not_ready"},
        {LanguageModelAvailability::unavailable, "correction.ondevice_unavailable"},
    };
    for (const auto& [availability, reason] : cases) {
        model->setAvailability(availability);
        EXPECT_EQ(FoundationModelsCorrectionProvider::unavailabilityReason(*model), reason)
            << availability.rawValue();
        EXPECT_EQ(FoundationModelsCorrectionProvider::isAvailable(*model), !reason);
    }
}

TEST_F(FoundationModelsCorrectionProviderTest, AsksTheModelAboutLocales) {
    model->setSupportedLocales({"ja", "en-US"});
    EXPECT_TRUE(FoundationModelsCorrectionProvider::supportsLocale(*model, "en-US"));
    EXPECT_FALSE(FoundationModelsCorrectionProvider::supportsLocale(*model, "de"));
}

TEST(LinuxLanguageModelService, ReportsTheDeviceNotEligibleAndRefusesExchanges) {
    auto linuxModel = std::make_shared<LinuxLanguageModelService>();
    EXPECT_EQ(FoundationModelsCorrectionProvider::unavailabilityReason(*linuxModel), "correction.ondevice_not_eligible");
    FoundationModelsCorrectionProvider::prewarm(*linuxModel);  // must not throw
    FoundationModelsCorrectionProvider provider(linuxModel);
    EXPECT_THROW(provider.correct("text", CorrectionMode::cleanup, "", std::nullopt, {}), LanguageModelError);
    EXPECT_EQ(provider.correct(" ", CorrectionMode::cleanup, "", std::nullopt, {}).outcome,
              CorrectionOutcome::blankInput);
}

}  // namespace
}  // namespace velory
