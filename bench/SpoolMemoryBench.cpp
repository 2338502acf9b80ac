// Memory over a long meeting: two hours of both channels (microphone and remote) fed
// through their chunk buffers as 4,096-sample pieces at meeting settings, every chunk
// encoded to WAV as the transcription engine does, then dropped. Reports how much the
// resident set grew from the first simulated minute to the end (goal: under 20 MB) and
// the peak. The audio goes to spool files on disk, not to memory.
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/audio/ChunkedAudioBuffer.h"
#include "bench/ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace velory {
namespace {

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
            for (std::size_t i = 0; i < kPiece; ++i) {
                const auto n = static_cast<double>(at + static_cast<std::int64_t>(i));
                // Speech-like: 2 s of tone, 0.5 s of silence.
                const bool voiced = std::fmod(n, 40000.0) < 32000.0;
                piece[i] = voiced ? 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * n / 16000.0)) : 0;
            }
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

}  // namespace
}  // namespace velory
