// Costs of the audio path: one 4,096-sample append to the spooled chunk buffer (the
// write, the rules, and the chunk cuts it triggers, amortised), and the conversion of
// 48 kHz stereo capture to 16 kHz mono. BM_ConvertFile is the run that
// compare-resample.sh sets beside sox on the same input.
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/audio/AudioResampler.h"
#include "VeloryCore/audio/AudioStreamConverter.h"
#include "VeloryCore/audio/ChunkedAudioBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velory {
namespace {

constexpr std::size_t kPiece = 4096;

std::vector<float> speechLike(std::size_t count, std::size_t firstSample) {
    // Two seconds of tone, then half a second of silence, so cuts find pauses.
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = firstSample + i;
        const bool voiced = (n % 40000) < 32000;
        s[i] = voiced ? 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * n / 16000.0)) : 0.0f;
    }
    return s;
}

void BM_ChunkedAppend4096(benchmark::State& state) {
    ChunkedAudioBuffer buffer(10.0, 0.0, 0.3, 0.01f, false, 1.5);
    std::int64_t chunks = 0;
    buffer.onChunkReady.set([&](const ChunkedAudioBuffer::AudioChunkData& chunk) {
        benchmark::DoNotOptimize(chunk.pcmData.data());
        ++chunks;
    });
    // A minute of varied audio, appended round and round.
    const auto audio = speechLike(16000 * 60, 0);
    std::size_t at = 0;
    std::int64_t sinceStart = 0;
    buffer.start();
    for (auto _ : state) {
        if (++sinceStart == 20000) {  // about 85 minutes: start a fresh file now and then
            state.PauseTiming();
            buffer.stop();
            buffer.start();
            sinceStart = 0;
            state.ResumeTiming();
        }
        buffer.append(std::span<const float>(audio).subspan(at, kPiece));
        at = (at + kPiece) % (audio.size() - kPiece);
    }
    buffer.stop();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPiece));
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_ChunkedAppend4096)->Unit(benchmark::kMicrosecond);

CapturedAudio stereo48k(double seconds) {
    CapturedAudio audio;
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    for (std::size_t start = 0; start < frames; start += kPiece) {
        const std::size_t n = std::min(kPiece, frames - start);
        std::vector<float> samples(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + i) / 48000.0;
            samples[2 * i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * t));
            samples[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * t));
        }
        audio.buffers.emplace_back(AudioFormat{48000, 2, SampleLayout::interleaved}, std::move(samples));
    }
    return audio;
}

void BM_ConvertTo16kMono48kStereo(benchmark::State& state) {
    const double seconds = 60.0;
    const CapturedAudio audio = stereo48k(seconds);
    for (auto _ : state) {
        auto out = AudioResampler::convertTo16kMono(audio);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seconds * 48000));
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertTo16kMono48kStereo)->Unit(benchmark::kMillisecond);

// Streams raw 48 kHz stereo floats from $VELORY_RESAMPLE_INPUT through the capture path's
// converter in fixed 4,096-frame buffers and writes raw 16 kHz mono floats to
// $VELORY_RESAMPLE_OUTPUT as they come: file to file in constant memory, the way the sox
// command it is compared with works. Reading and writing are part of the time.
void BM_ConvertFile(benchmark::State& state) {
    const char* input = std::getenv("VELORY_RESAMPLE_INPUT");
    const char* output = std::getenv("VELORY_RESAMPLE_OUTPUT");
    if (!input || !output) {
        state.SkipWithError("set VELORY_RESAMPLE_INPUT and VELORY_RESAMPLE_OUTPUT (see compare-resample.sh)");
        return;
    }
    const AudioFormat format{48000, 2, SampleLayout::interleaved};
    std::vector<float> piece(format.channelCount * kPiece);
    std::vector<float> out;
    out.reserve(kPiece);
    const auto writeOut = [&](int fd) {
        const auto* bytes = reinterpret_cast<const char*>(out.data());
        std::size_t left = out.size() * sizeof(float);
        while (left > 0) {
            const ssize_t wrote = ::write(fd, bytes, left);
            if (wrote <= 0) return false;
            bytes += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        out.clear();
        return true;
    };
    for (auto _ : state) {
        const int in = ::open(input, O_RDONLY | O_CLOEXEC);
        const int to = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const auto converter = AudioStreamConverter::make(format);
        bool ok = in >= 0 && to >= 0 && converter;
        std::size_t held = 0;  // bytes of a partly read frame kept at the front of `piece`
        while (ok) {
            const ssize_t got = ::read(in, reinterpret_cast<char*>(piece.data()) + held, piece.size() * sizeof(float) - held);
            if (got < 0) ok = false;
            if (got <= 0) break;
            held += static_cast<std::size_t>(got);
            const std::size_t frameBytes = format.channelCount * sizeof(float);
            const std::size_t whole = held / frameBytes * frameBytes;
            ok = converter->convert(std::span<const float>(piece.data(), whole / sizeof(float)), out) && writeOut(to);
            std::memmove(piece.data(), reinterpret_cast<const char*>(piece.data()) + whole, held - whole);
            held -= whole;
        }
        ok = ok && converter->finish(out) && writeOut(to);
        if (in >= 0) ::close(in);
        if (to >= 0) ::close(to);
        if (!ok) {
            state.SkipWithError("reading, converting or writing failed");
            break;
        }
    }
}
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WavEncodeTenSecondChunk(benchmark::State& state) {
    const auto chunk = speechLike(160000, 0);
    for (auto _ : state) {
        auto wav = AudioBufferConverter::wavData(chunk);
        benchmark::DoNotOptimize(wav.data());
    }
    state.SetItemsProcessed(state.iterations() * 160000);
}
BENCHMARK(BM_WavEncodeTenSecondChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velory
