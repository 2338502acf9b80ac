// The chunk transcription engine's own cost per chunk: 10-s chunks of speech-loud audio
// through a provider that answers at once, against the same work done directly on the
// calling thread (the WAV encoding, the provider call and the cleaning of the result).
// The difference is what the engine adds: queueing, the hand-over to its worker, the
// prompt tail, the callback. bench/compare-engine.sh runs both and prints it.
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/sessions/MeetingTranscriptionEngine.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

using namespace velory;

constexpr std::size_t kChunkSamples = 160'000;  // 10 s at 16 kHz
constexpr int kBatch = 16;

const WhisperConfiguration& configuration() {
    static const WhisperConfiguration c{"", "whisper-large-v3-turbo", "ja", "会議の記録です。", "json"};
    return c;
}

// A long result, so each request after the first carries an 80-character prompt tail.
class InstantProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& request,
                           std::stop_token) override {
        benchmark::DoNotOptimize(audio.data());
        benchmark::DoNotOptimize(request.prompt.data());
        return "今日は新しいモデルの評価結果について話します。The latency of the API is about 300 ms, which is fine.";
    }
};

const MeetingTranscriptionEngine::Chunk& chunk() {
    static const MeetingTranscriptionEngine::Chunk c = [] {
        std::vector<float> samples(kChunkSamples);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
        return MeetingTranscriptionEngine::Chunk{std::move(samples), 0, 10, 0};
    }();
    return c;
}

void setCounters(benchmark::State& state, int chunksPerIteration) {
    state.counters["chunks/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * chunksPerIteration,
                                                    benchmark::Counter::kIsRate);
    state.counters["chunks"] = chunksPerIteration;
}

// What the engine does per chunk, minus the engine.
void BM_DirectChunk(benchmark::State& state) {
    InstantProvider provider;
    const auto& c = chunk();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(MeetingTranscriptionEngine::rms(c.pcmData));
            const auto wav = AudioBufferConverter::wavData(std::span<const float>(c.pcmData));
            const std::string text = provider.transcribe(wav, configuration(), {});
            benchmark::DoNotOptimize(MeetingTranscriptionEngine::cleanResult(text, configuration().language));
        }
    }
    setCounters(state, kBatch);
}

// A batch of chunks queued at once and drained, as at the end of a meeting. The copy of
// each chunk into the queue is part of the engine's cost (the buffers hand over theirs).
void BM_EngineChunkBatch(benchmark::State& state) {
    MeetingTranscriptionEngine engine(std::make_shared<InstantProvider>(), configuration(), std::chrono::seconds(1));
    engine.start();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) engine.enqueue(chunk(), DualAudioCapture::Channel::microphone);
        engine.drain();
    }
    engine.stop();
    setCounters(state, kBatch);
}

// One chunk at a time, from enqueue to its segment: the latency a live meeting sees.
void BM_EngineChunkLatency(benchmark::State& state) {
    MeetingTranscriptionEngine engine(std::make_shared<InstantProvider>(), configuration(), std::chrono::seconds(1));
    std::mutex mutex;
    std::condition_variable told;
    long segments = 0;
    engine.onSegmentTranscribed.set([&](const TranscribedSegment&) {
        std::lock_guard lock(mutex);
        ++segments;
        told.notify_one();
    });
    engine.start();
    long expected = 0;
    for (auto _ : state) {
        engine.enqueue(chunk(), DualAudioCapture::Channel::systemAudio);
        ++expected;
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return segments >= expected; });
    }
    engine.stop();
    setCounters(state, 1);
}

// CPU time is the whole process's, the engine's worker included, so the difference in CPU
// per chunk is the engine's own cost even on a machine busy with other work, where wall
// time mostly measures waiting for a core.
BENCHMARK(BM_DirectChunk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineChunkBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineChunkLatency)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
