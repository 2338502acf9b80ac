// The live recogniser at real-time pace: espeak-ng sentences with pauses are appended in
// 100-ms chunks on the wall clock, as capture delivers them, to one analyzer with the real
// Silero VAD and a base-shaped model, at 2, 4 and 8 decoding threads. Reported:
//   rtf          decoder busy time over audio time (volatile and final passes)
//   latency_p50  from the end of a sentence reaching the analyzer to its final, seconds
//   latency_p95
// Like the application, it has OpenMP's idle threads sleep (OpenMpWaitPolicy.h); run it
// with OMP_WAIT_POLICY=ACTIVE to see what spinning threads cost.
//
// bench/compare-live.sh drives two more modes, beside whisper.cpp's whisper-stream:
//   LiveEngineBench --prepare DIR      writes the base-shaped model (model.bin), the spoken
//                                      conversation (speech.wav) and its lines' bounds in
//                                      seconds (utterances.txt, "start end" per line)
//   LiveEngineBench --pulse DIR N      a streaming monologue over the sound server of
//                                      PULSE_SERVER with N decoding threads, while paplay plays
//                                      speech.wav into "micsink"; prints the real-time factor
//                                      and the latency from each line's end to its text
#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/sessions/MonologueSessionManager.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "VeloryCore/platform/whisper/OpenMpWaitPolicy.h"
#include "VeloryCore/platform/whisper/WhisperDecoder.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyVadModel.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace velory;

// Adds up the time its decoder spends decoding.
class TimedDecoder final : public whisper::WhisperDecoder {
public:
    TimedDecoder(std::unique_ptr<whisper::WhisperDecoder> real, std::atomic<std::int64_t>& busyNs)
        : real_(std::move(real)), busyNs_(busyNs) {}
    std::string decode(std::span<const float> samples, std::stop_token stop) override {
        const auto start = Clock::now();
        std::string text = real_->decode(samples, stop);
        busyNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        return text;
    }

private:
    std::unique_ptr<whisper::WhisperDecoder> real_;
    std::atomic<std::int64_t>& busyNs_;
};

const test::SpokenConversation& conversation() {
    static const test::SpokenConversation spoken([] {
        std::vector<test::SpokenConversation::Line> lines;
        for (int round = 0; round < 2; ++round) {
            lines.push_back({"The weather is lovely today, isn't it?", "en-us", 1.0});
            lines.push_back({"I would like a cup of coffee with milk, please.", "en-gb", 1.0});
            lines.push_back({"Tomorrow we are going to the mountains for a long walk.", "en-us", 1.0});
        }
        return lines;
    }());
    return spoken;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void BM_LiveRealTime(benchmark::State& state) {
    static test::TempDir folder;
    static const std::string model = test::TinyWhisperModel::bytes(test::TinyWhisperModel::baseShape());
    std::atomic<std::int64_t> busyNs{0};
    auto service = std::make_shared<LinuxSpeechRecognitionService>(
        test::installedLiveAssets(folder / "Models", model, test::sileroVadBytes()),
        LinuxSpeechRecognitionService::Settings{{}, static_cast<int>(state.range(0))},
        [&](std::unique_ptr<whisper::WhisperDecoder> real) {
            return std::make_unique<TimedDecoder>(std::move(real), busyNs);
        });
    const auto& spoken = conversation();
    const std::vector<float>& samples = spoken.samples();
    constexpr std::size_t kChunk = 1600;

    std::vector<double> latencies;
    for (auto _ : state) {
        auto analyzer = service->makeAnalyzer("en-US");
        analyzer->start({});
        std::mutex mutex;
        std::vector<std::pair<double, Clock::time_point>> finals;  // end offset, arrival
        std::string failure;
        std::jthread reader([&](std::stop_token stop) {
            try {
                while (auto result = analyzer->nextResult(stop))
                    if (result->isFinal) {
                        std::lock_guard lock(mutex);
                        finals.emplace_back(*result->endSeconds, Clock::now());
                    }
            } catch (const std::exception& error) {
                std::lock_guard lock(mutex);
                failure = error.what();
            }
        });
        std::vector<Clock::time_point> appended;  // when each chunk reached the analyzer
        const auto start = Clock::now();
        for (std::size_t at = 0, k = 0; at < samples.size(); at += kChunk, ++k) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (k + 1)));
            analyzer->append(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunk, samples.size()))));
            appended.push_back(Clock::now());
        }
        analyzer->finalizeThroughEndOfInput();
        reader.join();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        // Each sentence's end reached the analyzer with the chunk holding its last sample.
        for (const auto& utterance : spoken.utterances()) {
            const std::size_t chunk = std::min(utterance.endSample / kChunk, appended.size() - 1);
            std::lock_guard lock(mutex);
            for (const auto& [endSeconds, arrival] : finals) {
                if (std::abs(endSeconds - utterance.endSeconds()) > 0.5) continue;
                latencies.push_back(std::chrono::duration<double>(arrival - appended[chunk]).count());
                break;
            }
        }
    }
    const double audioSeconds = static_cast<double>(samples.size()) / 16000.0 * static_cast<double>(state.iterations());
    state.counters["rtf"] = static_cast<double>(busyNs.load()) / 1e9 / audioSeconds;
    state.counters["latency_p50"] = percentile(latencies, 0.50);
    state.counters["latency_p95"] = percentile(latencies, 0.95);
    state.counters["finals"] = static_cast<double>(latencies.size()) / static_cast<double>(state.iterations());
    state.counters["sentences"] = static_cast<double>(spoken.utterances().size());
}
BENCHMARK(BM_LiveRealTime)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int prepare(const std::filesystem::path& folder) {
    std::ofstream(folder / "model.bin", std::ios::binary)
        << test::TinyWhisperModel::bytes(test::TinyWhisperModel::baseShape());
    test::writeWav(folder / "speech.wav", conversation().samples(), 16000);
    std::ofstream lines(folder / "utterances.txt");
    for (const auto& utterance : conversation().utterances())
        lines << utterance.startSeconds() << ' ' << utterance.endSeconds() << '\n';
    return lines ? 0 : 1;
}

// The product's streaming path end to end: capture from the default source, the live
// transcriber, the recogniser, the monologue's segments.
int runOnPulse(const std::filesystem::path& folder, int threads) {
    std::ifstream modelFile(folder / "model.bin", std::ios::binary);
    const std::string model((std::istreambuf_iterator<char>(modelFile)), std::istreambuf_iterator<char>());
    test::TempDir work;
    std::atomic<std::int64_t> busyNs{0};
    auto service = std::make_shared<LinuxSpeechRecognitionService>(
        test::installedLiveAssets(work / "Models", model, test::sileroVadBytes()),
        LinuxSpeechRecognitionService::Settings{{}, threads}, [&](std::unique_ptr<whisper::WhisperDecoder> real) {
            return std::make_unique<TimedDecoder>(std::move(real), busyNs);
        });
    auto reservations = std::make_shared<SpeechLocaleReservations>(service);
    PulseAudioBackend pulse("velory-bench");
    auto manager = MonologueSessionManager::make(std::make_shared<AppleSpeechTranscriber>("en_US", service, reservations),
                                                 SessionEnvironment{pulse, velory::Clock::system(), work / "spool"});
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    manager->onTextReady.set([&](const std::string&, bool, std::int64_t) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
    });
    manager->start(std::nullopt);
    const auto playedAt = Clock::now();
    if (test::playToEnd(folder / "speech.wav", "micsink") != 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the last line's pause and decode
    manager->stop();

    const auto& utterances = conversation().utterances();
    std::vector<double> latencies;
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < std::min(arrivals.size(), utterances.size()); ++i)
            latencies.push_back(std::chrono::duration<double>(arrivals[i] - playedAt).count() -
                                utterances[i].endSeconds());
    }
    const double audioSeconds = static_cast<double>(conversation().samples().size()) / 16000.0;
    std::printf("rtf=%.3f p50=%.2f p95=%.2f finals=%zu/%zu\n", static_cast<double>(busyNs.load()) / 1e9 / audioSeconds,
                percentile(latencies, 0.50), percentile(latencies, 0.95), arrivals.size(), utterances.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velory::whisper::ensurePassiveOpenMpWaiting(argv);
    if (argc == 3 && std::string(argv[1]) == "--prepare") return prepare(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--pulse") {
        spdlog::set_level(spdlog::level::warn);
        return runOnPulse(argv[2], std::stoi(argv[3]));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
