// The live recogniser over a long recording: two hours of espeak-ng speech with pauses (one
// minute of lines, repeated) fed to one analyzer with the real Silero VAD and the small
// steered Whisper model, a minute at a time with waitUntilIdle() between, so the run takes
// minutes, not hours. Reported:
//   rss_5min_MiB     resident memory once the first five minutes are decoded
//   rss_end_MiB      resident memory at the end
//   growth_MiB       the difference (goal: at most 20 MB)
//   finals           non-empty final results delivered
//   utterances       lines spoken (every one should give a final)
// VELORY_SOAK_MINUTES shortens the run (default 120).
#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"
#include "bench/ProcessStatus.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TempDir.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace velory;

test::SpokenConversation::Line line(std::string text, std::string voice, double pause) {
    test::SpokenConversation::Line spoken;
    spoken.text = std::move(text);
    spoken.voice = std::move(voice);
    spoken.pauseBeforeSeconds = pause;
    return spoken;
}

// About one minute: lines of 3 to 5 s between pauses of 1 to 6 s.
const test::SpokenConversation& minute() {
    static const test::SpokenConversation spoken(
        {line("The weather is lovely today, isn't it?", "en-us", 1.0),
         line("I would like a cup of coffee with milk, please.", "en-gb", 2.0),
         line("Tomorrow we are going to the mountains for a long walk.", "en-us", 1.5),
         line("Please send me the report before the meeting on Friday.", "en-gb", 6.0),
         line("The train leaves at half past nine from the second platform.", "en-us", 1.0),
         line("We should book the tickets early this time.", "en-gb", 3.0),
         line("Let us meet again next week to talk about the budget.", "en-us", 2.5),
         line("Thank you all for coming, and have a good afternoon.", "en-gb", 4.0)},
        6.0);
    return spoken;
}

int soakMinutes() {
    const char* text = std::getenv("VELORY_SOAK_MINUTES");
    return text != nullptr && *text != '\0' ? std::max(6, std::atoi(text)) : 120;
}

void BM_LiveSoak(benchmark::State& state) {
    test::TempDir folder;
    auto service = std::make_shared<LinuxSpeechRecognitionService>(
        test::installedLiveAssets(folder / "Models", test::steeredModelBytes(), test::sileroVadBytes()),
        LinuxSpeechRecognitionService::Settings{{}, 2});
    const auto& spoken = minute();
    const double minuteSeconds = static_cast<double>(spoken.samples().size()) / 16000.0;
    const int repeats = static_cast<int>(soakMinutes() * 60.0 / minuteSeconds + 0.5);
    double rssAfterFiveMinutes = 0;
    std::atomic<int> finals{0};
    for (auto _ : state) {
        auto analyzer = std::dynamic_pointer_cast<whisper::WhisperSpeechAnalyzer>(service->makeAnalyzer("en-US"));
        analyzer->start({});
        std::string failure;
        std::jthread reader([&](std::stop_token stop) {
            try {
                while (auto result = analyzer->nextResult(stop))
                    if (result->isFinal && !result->text.empty()) ++finals;
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
        constexpr std::size_t kChunk = 1600;
        const auto& samples = spoken.samples();
        for (int r = 0; r < repeats; ++r) {
            for (std::size_t at = 0; at < samples.size(); at += kChunk)
                analyzer->append(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                    samples.begin() + static_cast<std::ptrdiff_t>(
                                                                          std::min(at + kChunk, samples.size()))));
            analyzer->waitUntilIdle();
            if ((r + 1) * minuteSeconds >= 300.0 && rssAfterFiveMinutes == 0)
                rssAfterFiveMinutes = bench::statusMiB("VmRSS");
        }
        analyzer->finalizeThroughEndOfInput();
        reader.join();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    const double rssEnd = bench::statusMiB("VmRSS");
    state.counters["audio_minutes"] = repeats * minuteSeconds / 60.0;
    state.counters["rss_5min_MiB"] = rssAfterFiveMinutes;
    state.counters["rss_end_MiB"] = rssEnd;
    state.counters["growth_MiB"] = rssEnd - rssAfterFiveMinutes;
    state.counters["finals"] = finals.load();
    state.counters["utterances"] = static_cast<double>(spoken.utterances().size()) * repeats;
}
BENCHMARK(BM_LiveSoak)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
