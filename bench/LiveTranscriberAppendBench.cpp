// The capture thread hands every chunk to the live transcriber; this measures what that
// costs it (lock, copy, hand-over to the analyzer's queue) for the chunk sizes capture uses.
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"

#include <benchmark/benchmark.h>

namespace {

// Accepts audio and drops it, so the benchmark measures the transcriber, not a growing buffer.
class DiscardingAnalyzer final : public velory::SpeechAnalyzer {
public:
    void start(std::stop_token) override {}
    void append(std::vector<float> samples) override { benchmark::DoNotOptimize(samples.data()); }
    void endInput() override {}
    void finalizeThroughEndOfInput() override {}
    void cancelAndFinishNow() override {}
    std::optional<velory::SpeechRecognitionResult> nextResult(std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        cv.wait(lock, stop, [] { return false; });
        return std::nullopt;
    }
};

class DiscardingService final : public velory::SpeechRecognitionService {
public:
    bool isAvailable() const override { return true; }
    std::vector<std::string> supportedLocales() override { return {"en-US"}; }
    std::vector<std::string> installedLocales() override { return {"en-US"}; }
    std::vector<std::string> reservedLocales() override { return {}; }
    bool reserveLocale(const std::string&) override { return true; }
    void releaseLocale(const std::string&) override {}
    std::shared_ptr<velory::SpeechAssetInstallation> assetInstallationRequest(const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<velory::SpeechAnalyzer> makeAnalyzer(const std::string&) override {
        return std::make_shared<DiscardingAnalyzer>();
    }
};

void BM_AppendChunk(benchmark::State& state) {
    auto service = std::make_shared<DiscardingService>();
    velory::AppleSpeechTranscriber transcriber("en_US", service,
                                               std::make_shared<velory::SpeechLocaleReservations>(service));
    transcriber.start();
    const std::vector<float> chunk(static_cast<std::size_t>(state.range(0)), 0.25f);
    for (auto _ : state) transcriber.append(chunk);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    transcriber.cancel();
}
// 10 ms, 100 ms and 1 s of 16 kHz audio.
BENCHMARK(BM_AppendChunk)->Arg(160)->Arg(1600)->Arg(16000);

}  // namespace
