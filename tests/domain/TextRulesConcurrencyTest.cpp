// ctest-labels: concurrency
// The text rules share compiled expressions, normalization data and per-thread break
// iterators; the first use from several threads at once and the uses after it must not race.
#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/domain/HallucinationFilter.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/transcription/RepetitionFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace velory {
namespace {

TEST(TextRulesConcurrency, RulesGiveTheSameResultsOnManyThreadsAtOnce) {
    const std::vector<GlossaryEntry> glossary = {{"gpt", "GPT"}, {"くらうど", "クラウド"}, {"cafe\u0301", "CAFÉ"}};
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::atomic<int> wrong{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();  // first uses collide on the shared static state
            for (int i = 0; i < 200; ++i) {
                wrong += SecretRedactor::redact("Bearer abc /home/u/x sk-0123456789ab") != "[REDACTED] [PATH] [REDACTED]";
                wrong += HallucinationFilter::filter(" 本文 ご視聴ありがとうございました。", "ja") != "本文";
                wrong += RepetitionFilter::filter("はいはいはいはいはい!") != "はい!";
                wrong += GlossaryEntry::apply(glossary, "gpt とくらうどの cafe\u0301") != "GPT とクラウドの CAFÉ";
                wrong += CorrectionMode(CorrectionMode::custom).systemPrompt(" x ", "ja", {}).rfind("x\n\n", 0) != 0;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velory
