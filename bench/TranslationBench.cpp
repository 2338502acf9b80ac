// Live translation's cost per segment on the on-device model, on a random-weight model of
// Qwen2.5 1.5B's shape (Q4_K) whose head loops over a fixed plan, so every answer runs to
// its budget (see tests/fixtures/TinyLlamaModel.h).
//
// A segment of 20 words, about 8 s of speech, is modelled by token counts, since the plan's
// vocabulary spells unknown text byte by byte: 60 tokens of instructions (the beginning a
// session keeps evaluated), 30 tokens of segment and a 45-token answer: estimates of what
// Qwen2.5's tokenizer gives an English sentence of 20 words and its German translation under
// the translation instructions (its vocabulary is not here to count with). The exchange is
// the session's: temperature 0
// and the same bans, straight through LlamaEngine so the answer has exactly 45 tokens.
//
//   TranslationBench                         Google Benchmark: a segment on the tiny model
//   TranslationBench --prepare DIR           writes DIR/model.gguf (1.5B shape), DIR/whisper.bin
//                                            (Whisper's tiny shape) and DIR/speech.wav
//   TranslationBench --run DIR THREADS       key=value lines: cores, threads, cold_ms, warm_ms,
//                                            warm_nobans_ms, warm_whisper_ms, whisper_decodes
//
// bench/compare-translation.sh runs --run beside LlamaReferenceBench with the same token
// counts. Goal: warm median at most 3,000 ms per segment; a meeting has two channels of
// speech at 8 s per segment, with Whisper decoding beside it.
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/platform/llama/LlamaEngine.h"
#include "VeloryCore/platform/llama/TranslationPrompt.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "bench/ProcessStatus.h"
#include "bench/TinyWhisperInput.h"
#include "tests/fixtures/TinyLlamaModel.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using velory::LlamaEngine;
using velory::test::TinyLlamaModel;
using velory::test::TinyWhisperModel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velory::bench::secondsSince;

constexpr int kInstructionTokens = 60;
constexpr int kSegmentTokens = 30;
constexpr int kAnswerTokens = 45;
constexpr int kWarmSegments = 15;

// Text of `tokens` byte tokens the plan's vocabulary has no merges for; `variant` makes
// each segment differ from the first character on.
std::string byteText(int tokens, int variant) {
    const std::string_view letters = "qwrtypsdfghjklzxcvbnm";
    std::string text;
    for (int i = 0; i < tokens; ++i)
        text.push_back(letters[static_cast<std::size_t>(i * 7 + variant * 3) % letters.size()]);
    return text;
}

LlamaEngine::Bans sessionBans(const std::string& segment) {
    LlamaEngine::Bans bans;
    bans.lineBreaks = true;
    bans.emptyAnswer = true;
    bans.markOpenings = true;
    bans.allowedOpening = velory::TranslationPrompt::openingCharacter(segment);
    return bans;
}

double segmentMs(LlamaEngine& engine, const std::string& instructions, int variant, bool withBans) {
    const std::string segment = byteText(kSegmentTokens, variant);
    const auto start = Clock::now();
    engine.respond(instructions, segment, {0.0, kAnswerTokens}, withBans ? sessionBans(segment) : LlamaEngine::Bans{},
                   {});
    return secondsSince(start) * 1000.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using velory::bench::readFile;
using velory::bench::speechLikeWav;

int run(const fs::path& folder, int threads) {
    std::printf("cores=%u\nthreads=%d\n", std::thread::hardware_concurrency(), threads);
    LlamaEngine::Options options;
    options.threads = threads;
    LlamaEngine engine(options);
    engine.load(folder / "model.gguf");
    std::string instructions = byteText(kInstructionTokens, 99);
    while (engine.tokenCount(instructions) > kInstructionTokens) instructions.pop_back();
    std::printf("instruction_tokens=%d\nsegment_tokens=%d\nanswer_tokens=%d\n", engine.tokenCount(instructions),
                engine.tokenCount(byteText(kSegmentTokens, 0)), kAnswerTokens);

    // Cold: the first segment after the load, with the vocabulary's scan for the bans.
    std::printf("cold_ms=%.1f\n", segmentMs(engine, instructions, 0, true));
    for (const bool withBans : {true, false}) {
        std::vector<double> warm;
        for (int i = 1; i <= kWarmSegments; ++i) warm.push_back(segmentMs(engine, instructions, i, withBans));
        std::printf("%s=%.1f\n", withBans ? "warm_ms" : "warm_nobans_ms", median(warm));
    }

    // Beside Whisper: the tiny-shaped model decoding 30 s windows without a pause.
    velory::LocalWhisperProvider whisper(folder / "whisper.bin");
    whisper.loadModel("bench");
    const auto wav = readFile(folder / "speech.wav");
    std::atomic<bool> done{false};
    std::atomic<int> decodes{0};
    std::thread decoder([&] {
        velory::WhisperConfiguration configuration;
        configuration.language = "en";
        while (!done) {
            whisper.transcribe(wav, configuration, {});
            ++decodes;
        }
    });
    std::vector<double> beside;
    for (int i = 1; i <= kWarmSegments; ++i) beside.push_back(segmentMs(engine, instructions, 100 + i, true));
    done = true;
    decoder.join();
    std::printf("warm_whisper_ms=%.1f\nwhisper_decodes=%d\n", median(beside), decodes.load());
    return 0;
}

const fs::path& tinyModel() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / ("velory-translation-bench-" + std::to_string(::getpid()) + ".gguf");
        TinyLlamaModel::Options options;
        options.ending = TinyLlamaModel::Ending::loop;
        TinyLlamaModel::write(file, options);
        std::atexit([] {
            fs::remove(fs::temp_directory_path() / ("velory-translation-bench-" + std::to_string(::getpid()) + ".gguf"));
        });
        return file;
    }();
    return path;
}

void BM_TinySegment(benchmark::State& state) {
    LlamaEngine engine;
    engine.load(tinyModel());
    const std::string instructions = byteText(kInstructionTokens, 99);
    int variant = 0;
    for (auto _ : state) benchmark::DoNotOptimize(segmentMs(engine, instructions, ++variant, state.range(0) != 0));
}
BENCHMARK(BM_TinySegment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        const fs::path folder(argv[2]);
        TinyLlamaModel::Options options = TinyLlamaModel::qwen1_5bShape();
        options.ending = TinyLlamaModel::Ending::loop;
        TinyLlamaModel::write(folder / "model.gguf", options);
        TinyWhisperModel::write(folder / "whisper.bin", velory::bench::tinyWhisperModel());
        const auto wav = speechLikeWav(30.0);
        std::ofstream(folder / "speech.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--run") return run(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
