// The cost of batch correction around the model: grouping, packing, building the marked
// documents, parsing the replies and running the jobs on worker threads, with a provider
// that answers at once (every marker in order). Also the judgement of one reply to a long
// dictation (trimming and counting user-perceived characters).
#include "VeloryCore/correction/BatchTextCorrection.h"
#include "VeloryCore/correction/CorrectionReply.h"
#include "VeloryCore/correction/TextCorrectionProvider.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace velory;

// Answers a marked document by giving every segment back after its marker.
class InstantProvider final : public TextCorrectionProvider {
public:
    TextCorrection correct(std::string_view text, CorrectionMode, std::string_view,
                           const std::optional<std::string>&, std::span<const GlossaryEntry>,
                           std::stop_token) override {
        std::string reply;
        std::size_t k = 1;
        for (std::size_t at = text.find("\n\n[[1]]\n"); at != std::string_view::npos; ++k) {
            const std::string marker = "\n\n[[" + std::to_string(k) + "]]\n";
            const std::size_t start = at + marker.size();
            const std::size_t next = text.find("\n\n[[" + std::to_string(k + 1) + "]]\n", start);
            reply += "[[" + std::to_string(k) + "]]\n";
            reply += text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
            reply += "\n";
            at = next;
        }
        return {reply.empty() ? std::string(text) : reply, CorrectionOutcome::corrected};
    }
};

std::vector<CorrectableSegment> segments(int count) {
    std::vector<CorrectableSegment> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"Segment " + std::to_string(i) + ": we moved the release to Thursday, 会議は木曜日に移動しました。",
                       i % 3 == 0 ? "ja" : "en"});
    return out;
}

void BM_BatchCorrection(benchmark::State& state) {
    const auto input = segments(static_cast<int>(state.range(0)));
    InstantProvider provider;
    const BatchTextCorrection::Options options;
    for (auto _ : state) {
        auto result = BatchTextCorrection::correct(input, provider, CorrectionMode::cleanup, "", {}, options);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BatchCorrection)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_JudgeReply(benchmark::State& state) {
    std::string input;
    while (input.size() < 4000) input += "えーと、明日の会議は10時からです。 so the demo is at ten. ";
    const std::string reply = "\n" + input + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(CorrectionReply::judge(input, reply));
}
BENCHMARK(BM_JudgeReply)->Unit(benchmark::kMicrosecond);

}  // namespace
