// The on-device Whisper provider's cost per transcription, on a random-weight model of the
// real "tiny" shape whose decoder is steered to say a fixed sentence per window (see
// tests/fixtures/TinyWhisperModel.h), so every run decodes the same tokens.
//
//   LocalWhisperBench                      Google Benchmark: load, and transcribe 30 s
//   LocalWhisperBench --prepare DIR        writes DIR/model.bin and DIR/speech.wav
//   LocalWhisperBench --once MODEL WAV     loads MODEL, transcribes WAV once, prints the text
//
// The last two serve bench/compare-whisper.sh, which times --once against whisper.cpp's
// own command-line program on the same files.
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "bench/TinyWhisperInput.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using velory::test::TinyWhisperModel;
namespace fs = std::filesystem;

constexpr double kAudioSeconds = 30.0;

using velory::bench::readFile;
using velory::bench::speechLikeWav;

TinyWhisperModel::Options benchModel() { return velory::bench::tinyWhisperModel(); }

velory::WhisperConfiguration japanese() {
    velory::WhisperConfiguration configuration;
    configuration.language = "ja";
    return configuration;
}

struct Files {
    fs::path folder;
    fs::path model;
    std::vector<std::uint8_t> wav;
};

const Files& files() {
    static const Files prepared = [] {
        Files f;
        f.folder = fs::temp_directory_path() / ("velory-whisper-bench-" + std::to_string(::getpid()));
        fs::create_directories(f.folder);
        f.model = f.folder / "model.bin";
        TinyWhisperModel::write(f.model, benchModel());
        f.wav = speechLikeWav(kAudioSeconds);
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("velory-whisper-bench-" + std::to_string(::getpid()))); });
        return f;
    }();
    return prepared;
}

void BM_LoadModel(benchmark::State& state) {
    for (auto _ : state) {
        velory::LocalWhisperProvider provider(files().model);
        provider.loadModel("bench");
        benchmark::DoNotOptimize(provider.isModelLoaded());
    }
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

void BM_Transcribe30s(benchmark::State& state) {
    velory::LocalWhisperProvider provider(files().model);
    provider.loadModel("bench");
    for (auto _ : state) benchmark::DoNotOptimize(provider.transcribe(files().wav, japanese(), {}));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(kAudioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Transcribe30s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        TinyWhisperModel::write(fs::path(argv[2]) / "model.bin", benchModel());
        const auto wav = speechLikeWav(kAudioSeconds);
        std::ofstream(fs::path(argv[2]) / "speech.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        std::printf("%d\n", velory::LocalWhisperProvider::threadCount());
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--once") {
        velory::LocalWhisperProvider provider{fs::path(argv[2])};
        provider.loadModel("bench");
        std::printf("%s\n", provider.transcribe(readFile(argv[3]), japanese(), {}).c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
