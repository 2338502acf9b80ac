// Memory over a long meeting: two hours of both channels (microphone and remote) fed
// through their chunk buffers as 4,096-sample pieces at meeting settings, every chunk
// encoded to WAV as the transcription engine does, then dropped. Reports how much the
// resident set grew from the first simulated minute to the end (goal: under 20 MB) and
// the peak. The audio goes to spool files on disk, not to memory.
//
// Beside it, the same two hours through the whole chunked meeting pipeline: the session
// manager over a simulated sound server pumped at full rate, its chunk engine sending
// every chunk to a loopback transcription endpoint that answers at once. Reports the same
// growth, whether every chunk came back as a segment, and the peak resident set and the
// duration of the stop (drain, diarization read of both spool files, result).
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/audio/ChunkedAudioBuffer.h"
#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/sessions/MeetingSessionManager.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "bench/ProcessStatus.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace velory {
namespace {

// Speech-like audio from sample `at` on: 2 s of tone, 0.5 s of silence.
void fillSpeechLike(std::vector<float>& piece, std::int64_t at) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const auto n = static_cast<double>(at + static_cast<std::int64_t>(i));
        const bool voiced = std::fmod(n, 40000.0) < 32000.0;
        piece[i] = voiced ? 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * n / 16000.0)) : 0;
    }
}

void BM_TwoHourMeetingResidentSet(benchmark::State& state) {
    constexpr std::size_t kPiece = 4096;
    constexpr std::int64_t kTotal = 2LL * 3600 * 16000;
    constexpr std::int64_t kFirstMinute = 60LL * 16000;
    std::vector<float> piece(kPiece);
    for (auto _ : state) {
        ChunkedAudioBuffer microphone(10.0, 0.0, 0.3, 0.01f, false, 1.5);
        ChunkedAudioBuffer remote(10.0, 0.0, 0.3, 0.01f, false, 1.5);
        std::int64_t wavBytes = 0;
        const auto encode = [&](const ChunkedAudioBuffer::AudioChunkData& chunk) {
            wavBytes += static_cast<std::int64_t>(AudioBufferConverter::wavData(chunk.pcmData).size());
        };
        microphone.onChunkReady.set(encode);
        remote.onChunkReady.set(encode);
        microphone.start();
        remote.start();
        double baseline = 0;
        for (std::int64_t at = 0; at < kTotal; at += kPiece) {
            if (at <= kFirstMinute && at + static_cast<std::int64_t>(kPiece) > kFirstMinute) baseline = bench::statusMiB("VmRSS");
            fillSpeechLike(piece, at);
            microphone.append(piece);
            remote.append(piece);
        }
        const double end = bench::statusMiB("VmRSS");
        const double spooledSeconds = microphone.recordedDuration() + remote.recordedDuration();
        microphone.stop();
        remote.stop();
        state.counters["rss_growth_MB"] = end - baseline;
        state.counters["rss_end_MB"] = end;
        state.counters["rss_peak_MB"] = bench::statusMiB("VmHWM");
        // The size of the spool files on disk; were the spool folder a tmpfs, this much of
        // the machine's memory would hold them, outside the process's resident set.
        state.counters["spool_MB"] = spooledSeconds * 16000 * 4 / (1024.0 * 1024.0);
        state.counters["wav_MB"] = static_cast<double>(wavBytes) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_TwoHourMeetingResidentSet)->Iterations(1)->Unit(benchmark::kSecond);

// An engine that reads every sample it is given, as a real one does, and finds nobody;
// unlike the scripted test engine it keeps no copy of the recording.
class ReadingDiarizationEngine final : public DiarizationEngine {
public:
    DiarizationResult diarize(std::span<const float> samples, std::stop_token) override {
        double sum = 0;
        for (float sample : samples) sum += sample;
        benchmark::DoNotOptimize(sum);
        return {};
    }
    void unloadModels() override {}
};

DiarizationEngineFactory readingDiarization() {
    return [](const DiarizationConfiguration&, std::stop_token) { return std::make_shared<ReadingDiarizationEngine>(); };
}

// Resets VmHWM to the current resident set, so the next peak is that of what follows.
void resetPeakResidentSet() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_TwoHourMeetingThroughSessionManager(benchmark::State& state) {
    constexpr std::size_t kPiece = 4096;
    constexpr std::int64_t kTotal = 2LL * 3600 * 16000;
    constexpr std::int64_t kFirstMinute = 60LL * 16000;
    constexpr AudioFormat kMono16k{16000, 1, SampleLayout::interleaved};
    std::vector<float> piece(kPiece);
    for (auto _ : state) {
        test::TempDir spool;
        SimulatedAudioBackend backend;
        backend.addSource({1, "speakers.monitor", "Monitor of Speakers", true, kMono16k});
        backend.addSource({3, "mic", "Microphone", false, kMono16k});
        backend.setDefaultSource("mic");
        backend.addSink({0, "speakers", "speakers.monitor"});
        backend.setDefaultSink("speakers");
        test::TranscriptionServer server;
        server.setResponder([](const test::SeenTranscriptionRequest&) {
            return test::TranscriptionReply::text("The quarterly numbers look fine, let us move on.");
        });
        auto manager = MeetingSessionManager::make(
            std::make_shared<WhisperAPIClient>(server.url(), "gsk_benchkey0123456789"),
            WhisperConfiguration{"", "whisper-large-v3-turbo", "en", "", "json"}, 10.0,
            SessionEnvironment{backend, Clock::system(), spool.path()}, readingDiarization());
        std::atomic<int> segments{0};
        std::atomic<int> errors{0};
        manager->onSegmentReady.set([&](const TranscribedSegment&) { ++segments; });
        manager->onError.set([&](std::exception_ptr) { ++errors; });
        manager->start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
        std::size_t micStream = 0;
        std::size_t systemStream = 0;
        const auto streams = backend.openedStreams();
        for (std::size_t i = 0; i < streams.size(); ++i) (streams[i].sourceName == "mic" ? micStream : systemStream) = i;

        double baseline = 0;
        const auto began = std::chrono::steady_clock::now();
        for (std::int64_t at = 0; at < kTotal; at += kPiece) {
            if (at <= kFirstMinute && at + static_cast<std::int64_t>(kPiece) > kFirstMinute) baseline = bench::statusMiB("VmRSS");
            fillSpeechLike(piece, at);
            backend.deliver(piece, micStream);
            backend.deliver(piece, systemStream);
        }
        const double recordingSeconds = bench::secondsSince(began);
        const double end = bench::statusMiB("VmRSS");
        const double recordingPeak = bench::statusMiB("VmHWM");

        resetPeakResidentSet();
        const auto stopBegan = std::chrono::steady_clock::now();
        const auto result = manager->stop();
        const double stopSeconds = bench::secondsSince(stopBegan);

        state.counters["rss_growth_MB"] = end - baseline;
        state.counters["rss_peak_recording_MB"] = recordingPeak;
        state.counters["rss_peak_stop_MB"] = bench::statusMiB("VmHWM");
        state.counters["recording_s"] = recordingSeconds;
        state.counters["stop_s"] = stopSeconds;
        state.counters["chunks_sent"] = server.requestCount();
        state.counters["segments"] = static_cast<double>(result.segments.size());
        state.counters["segments_reported"] = segments.load();
        state.counters["chunks_lost"] = server.requestCount() - static_cast<double>(result.segments.size());
        state.counters["errors"] = errors.load();
    }
}
BENCHMARK(BM_TwoHourMeetingThroughSessionManager)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velory
