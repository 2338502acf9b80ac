// The live recogniser at real-time pace: espeak-ng sentences with pauses are appended in
// 100-ms chunks on the wall clock, as capture delivers them, to one analyzer with the real
// Silero VAD and a base-shaped model, at 2, 4 and 8 decoding threads. Reported:
//   rtf          decoder busy time over audio time (volatile and final passes)
//   latency_p50  from the end of a sentence reaching the analyzer to its final, seconds
//   latency_p95
// Run it with and without OMP_WAIT_POLICY=PASSIVE to see what spinning OpenMP threads
// cost (the application sets PASSIVE itself).
#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/whisper/WhisperDecoder.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyVadModel.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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

}  // namespace
