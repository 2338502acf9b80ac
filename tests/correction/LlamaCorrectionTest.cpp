#include "VeloryCore/correction/BatchTextCorrection.h"
#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/platform/llama/LlamaLanguageModelService.h"
#include "VeloryCore/support/SettingsStore.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace velory {
namespace {

using test::TinyLlamaModel;

// On-device correction end to end: the provider over the llama backend over the steered
// model, whose every answer is its plan.
class LlamaCorrectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_ / "LanguageModels");
        std::ofstream(folder_ / "LanguageModels" / "tiny.gguf", std::ios::binary) << TinyLlamaModel::bytes(model_);
        manager_ = std::make_unique<LanguageModelManager>(
            settings_, "http://127.0.0.1:9", folder_ / "LanguageModels",
            std::vector<LanguageModelManager::Entry>{{"tiny", "Tiny", "~1 MB", "Tiny/Tiny-GGUF", "0123abcd",
                                                      "tiny.gguf", std::string(64, '0'), "Apache-2.0", 0, {"en"}}});
        LlamaEngine::Options options;
        options.threads = 2;
        options.maximumContexts = 2;
        engine_ = std::make_shared<LlamaEngine>(options);
        service_ = std::make_shared<LlamaLanguageModelService>(engine_, *manager_,
                                                               LlamaLanguageModelService::thisDevice());
        provider_ = std::make_unique<FoundationModelsCorrectionProvider>(service_);
    }

    TextCorrection correct(std::string_view text) {
        return provider_->correct(text, CorrectionMode::cleanup, "", std::nullopt, {});
    }

    TinyLlamaModel::Options model_;
    test::TempDir folder_;
    InMemorySettingsStore settings_;
    std::unique_ptr<LanguageModelManager> manager_;
    std::shared_ptr<LlamaEngine> engine_;
    std::shared_ptr<LlamaLanguageModelService> service_;
    std::unique_ptr<FoundationModelsCorrectionProvider> provider_;
};

const std::string kPlanTrimmed = TinyLlamaModel::planText(TinyLlamaModel::Plan::english).substr(1);

TEST_F(LlamaCorrectionTest, GivesThePlanTrimmed) {
    EXPECT_EQ(correct("um so the plan is uh this"), (TextCorrection{kPlanTrimmed, CorrectionOutcome::corrected}));
}

TEST_F(LlamaCorrectionTest, BlankInputNeverReachesTheModel) {
    EXPECT_EQ(correct(" \n\t "), (TextCorrection{" \n\t ", CorrectionOutcome::blankInput}));
    EXPECT_EQ(service_->loadCount(), 0);
    EXPECT_EQ(engine_->promptTokensEvaluated(), 0);
}

class LoopingLlamaCorrectionTest : public LlamaCorrectionTest {
protected:
    LoopingLlamaCorrectionTest() { model_.ending = TinyLlamaModel::Ending::loop; }
};

// A plan that loops runs to the engine's budget, far past 4 × the input's characters + 200.
TEST_F(LoopingLlamaCorrectionTest, AnOverlongAnswerGivesTheInputBack) {
    EXPECT_EQ(correct("hi there"), (TextCorrection{"hi there", CorrectionOutcome::overlongReply}));
}

TEST_F(LlamaCorrectionTest, BatchCorrectionOnDeviceCorrectsEverySegment) {
    std::vector<CorrectableSegment> segments;
    for (int i = 0; i < 7; ++i) segments.push_back({"segment number " + std::to_string(i), "en"});
    BatchTextCorrection::Options options;
    options.allowBatching = false;     // on device: one segment per request
    options.maxConcurrentBatches = 3;  // over 2 contexts: one request always waits for a context
    std::vector<std::string> originals;
    std::mutex mutex;
    options.accept = [&](std::string_view original, std::string_view) {
        std::lock_guard lock(mutex);
        originals.emplace_back(original);
        return true;
    };
    const BatchCorrectionResult result =
        BatchTextCorrection::correct(segments, *provider_, CorrectionMode::cleanup, "", {}, options);
    EXPECT_FALSE(result.finalError);
    ASSERT_EQ(result.corrections.size(), segments.size());
    for (const auto& correction : result.corrections) EXPECT_EQ(correction, kPlanTrimmed);
    EXPECT_EQ(originals.size(), segments.size());
}

}  // namespace
}  // namespace velory
