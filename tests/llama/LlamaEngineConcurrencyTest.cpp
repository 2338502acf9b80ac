// ctest-labels: concurrency
#include "VeloryCore/platform/llama/LlamaEngine.h"

#include "VeloryCore/support/Cancellation.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace velory {
namespace {

using test::TinyLlamaModel;

std::unique_ptr<LlamaEngine> engine(const test::TempDir& folder, TinyLlamaModel::Ending ending, int contexts) {
    TinyLlamaModel::Options model;
    model.ending = ending;
    TinyLlamaModel::write(folder / "model.gguf", model);
    LlamaEngine::Options options;
    options.threads = 1;
    options.maximumContexts = contexts;
    auto result = std::make_unique<LlamaEngine>(options);
    result->load(folder / "model.gguf");
    return result;
}

TEST(LlamaEngineConcurrency, MoreCallersThanContextsAllAnswerWhileTheModelIsSwapped) {
    test::TempDir folder;
    auto llama = engine(folder, TinyLlamaModel::Ending::endOfTurn, 2);
    const std::string plan = TinyLlamaModel::planText(TinyLlamaModel::Plan::english);
    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < 6; ++i)
        answers.push_back(std::async(std::launch::async, [&, i] {
            return llama->respond(i % 2 == 0 ? "rules" : "", "caller " + std::to_string(i), {0.0, std::nullopt}, {});
        }));
    // A reload beside them: exchanges finish on the model they took.
    llama->load(folder / "model.gguf");
    for (auto& answer : answers) EXPECT_EQ(answer.get(), plan);
}

TEST(LlamaEngineConcurrency, AWaitersStopEndsItsWait) {
    test::TempDir folder;
    auto llama = engine(folder, TinyLlamaModel::Ending::loop, 1);
    std::stop_source holderStop;
    std::atomic<bool> holderRunning{false};
    auto holder = std::async(std::launch::async, [&] {
        holderRunning = true;
        return llama->respond("", "go", {0.0, 8000}, holderStop.get_token());
    });
    // The holder has the only context once it evaluated its prompt.
    while (llama->promptTokensEvaluated() == 0) std::this_thread::yield();

    std::stop_source waiterStop;
    auto waiter = std::async(std::launch::async, [&] { return llama->respond("", "go", {0.0, 7}, waiterStop.get_token()); });
    waiterStop.request_stop();
    EXPECT_THROW(waiter.get(), CancellationError);
    EXPECT_EQ(holder.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the holder ended first";

    holderStop.request_stop();
    EXPECT_THROW(holder.get(), CancellationError);
    EXPECT_EQ(llama->respond("", "go", {0.0, 7}, {}), TinyLlamaModel::planText(TinyLlamaModel::Plan::english));
}

}  // namespace
}  // namespace velory
