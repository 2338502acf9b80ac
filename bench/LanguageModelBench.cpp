// The on-device language model's cost, on random-weight models whose head is steered to
// loop over a fixed plan (see tests/fixtures/TinyLlamaModel.h), so every run generates the
// same tokens for as long as it is asked to.
//
//   LanguageModelBench                       Google Benchmark: exchanges on the tiny model
//   LanguageModelBench --prepare DIR         writes DIR/model.gguf in Qwen2.5 1.5B's shape (Q4_K)
//   LanguageModelBench --run MODEL THREADS   one measured run through LlamaEngine, as key=value
//                                            lines: load_ms, rss_load_mib, prompt_tokens,
//                                            prompt_tps, gen_tps, rss_exchange_mib, prefix_gain,
//                                            correction_prompt_tokens, first_token_ms,
//                                            correction_ms
//
// The last two serve bench/compare-llama.sh, which sets --run beside LlamaReferenceBench,
// llama's C API driven alone the way llama-bench drives it.
#include "VeloryCore/platform/llama/LlamaEngine.h"
#include "bench/ProcessStatus.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

using velory::test::TinyLlamaModel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velory::bench::secondsSince;
using velory::bench::statusMiB;

// About 500 byte tokens of text the vocabulary has no merges for; `variant` changes the first
// letter, so no two prompts share a prefix beyond the template's opening.
std::string longText(char variant, std::size_t characters = 500) {
    std::string text(1, variant);
    const std::string_view letters = "qwrtypsdfghjklzxcvbnm";
    for (std::size_t i = 1; i < characters; ++i) text.push_back(letters[(i * 7) % letters.size()]);
    return text;
}

const fs::path& tinyModel() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / ("velory-llama-bench-" + std::to_string(::getpid()) + ".gguf");
        TinyLlamaModel::Options options;
        options.ending = TinyLlamaModel::Ending::loop;
        TinyLlamaModel::write(file, options);
        std::atexit([] { fs::remove(fs::temp_directory_path() / ("velory-llama-bench-" + std::to_string(::getpid()) + ".gguf")); });
        return file;
    }();
    return path;
}

void BM_TinyExchange(benchmark::State& state) {
    velory::LlamaEngine::Options options;
    options.maximumContexts = 1;
    velory::LlamaEngine engine(options);
    engine.load(tinyModel());
    char variant = 'a';
    for (auto _ : state) {
        variant = variant == 'z' ? 'a' : static_cast<char>(variant + 1);
        benchmark::DoNotOptimize(engine.respond("", longText(variant), {0.0, 64}, {}));
    }
}
BENCHMARK(BM_TinyExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

int run(const fs::path& model, int threads) {
    velory::LlamaEngine::Options options;
    options.threads = threads;
    options.maximumContexts = 1;
    const auto start = Clock::now();
    velory::LlamaEngine engine(options);
    engine.load(model);
    std::printf("load_ms=%.1f\nrss_load_mib=%.1f\n", secondsSince(start) * 1000.0, statusMiB("VmRSS"));

    // The reference times a prompt of 512 tokens in one batch that fills the context's first
    // 512 positions, and 128 tokens generated from the context's start. Ours go through the
    // template, so the texts are sized for the same work. The first exchange, on the fresh
    // context, tells how many tokens the template adds to a text; it also makes the context,
    // as the reference makes its own before its clock starts (what making a context costs
    // shows in the correction's first token).
    const auto evaluated = [&](const std::string& text, int answerTokens) {
        const auto before = engine.promptTokensEvaluated();
        const auto t = Clock::now();
        engine.respond("", text, {0.0, answerTokens}, {});
        return std::pair{engine.promptTokensEvaluated() - before, secondsSince(t)};
    };
    const long long templateTokens = evaluated("Hello.", 1).first - engine.tokenCount("Hello.");

    // Prompt: one answer token, so the time is the prompt's. The cache keeps the template's
    // opening, and the rest up to position 512 is evaluated.
    const auto [promptTokens, promptSeconds] =
        evaluated(longText('a', static_cast<std::size_t>(512 - templateTokens)), 1);
    std::printf("prompt_tokens=%lld\nprompt_tps=%.2f\n", static_cast<long long>(promptTokens),
                static_cast<double>(promptTokens) / promptSeconds);

    // Generation: a one-letter prompt answered with 129 tokens against one answered with 1.
    const double oneToken = evaluated("y", 1).second;
    const double manyTokens = evaluated("z", 129).second;
    std::printf("gen_tps=%.2f\nrss_exchange_mib=%.1f\n", 128.0 / (manyTokens - oneToken), statusMiB("VmRSS"));

    // Prefix reuse: the same long instructions again, a new short prompt.
    const std::string instructions = longText('c', 450);
    auto t = Clock::now();
    engine.respond(instructions, "first", {0.0, 1}, {});
    const double fresh = secondsSince(t);
    t = Clock::now();
    engine.respond(instructions, "second", {0.0, 1}, {});
    const double reused = secondsSince(t);
    std::printf("prefix_gain=%.2f\n", fresh / reused);

    // A correction of a one-minute dictation: instructions and transcript of about 300 tokens
    // that share nothing with what came before, from the request to the first answer token,
    // then to the 150th.
    const auto before = engine.promptTokensEvaluated();
    t = Clock::now();
    engine.respond(longText('d', 90), longText('e', 190), {0.0, 1}, {});
    const double firstToken = secondsSince(t);
    std::printf("correction_prompt_tokens=%lld\nfirst_token_ms=%.1f\n",
                static_cast<long long>(engine.promptTokensEvaluated() - before), firstToken * 1000.0);
    t = Clock::now();
    engine.respond(longText('f', 90), longText('g', 190), {0.0, 150}, {});
    std::printf("correction_ms=%.1f\n", secondsSince(t) * 1000.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        TinyLlamaModel::Options options = TinyLlamaModel::qwen1_5bShape();
        options.ending = TinyLlamaModel::Ending::loop;
        TinyLlamaModel::write(fs::path(argv[2]) / "model.gguf", options);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--run") return run(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
