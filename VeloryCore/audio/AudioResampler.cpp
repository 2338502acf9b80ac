#include "VeloryCore/audio/AudioResampler.h"

#include "VeloryCore/audio/AudioStreamConverter.h"

#include <algorithm>
#include <span>

namespace velory {
namespace {

// Channel 0 of `buffer` as a contiguous run of samples: the samples themselves when the
// buffer is mono or planar, otherwise gathered into `scratch`.
std::span<const float> channel0(const AudioPCMBuffer& buffer, std::vector<float>& scratch) {
    const std::size_t frames = buffer.frameCount();
    if (buffer.format.channelCount == 1 || buffer.format.layout == SampleLayout::planar)
        return std::span<const float>(buffer.samples.data(), frames);
    const std::size_t stride = buffer.format.channelCount;
    scratch.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) scratch[i] = buffer.samples[i * stride];
    return scratch;
}

void convertRun(std::span<const AudioPCMBuffer> run, std::vector<float>& out) {
    const AudioFormat format = run.front().format;
    if (!format.isUsable()) return;

    std::size_t totalFrames = 0;
    for (const auto& buffer : run) totalFrames += buffer.frameCount();
    if (totalFrames == 0) return;

    // One streaming converter per run keeps the filter state across buffer boundaries, so
    // the result does not depend on how capture cut the audio into buffers.
    const auto converter = AudioStreamConverter::make(
        AudioFormat{format.sampleRateHz, 1, SampleLayout::interleaved});
    if (!converter) return;

    out.reserve(out.size() + static_cast<std::size_t>(static_cast<double>(totalFrames) * AudioResampler::kTargetRateHz /
                                                      format.sampleRateHz) + 64);
    std::vector<float> scratch;
    for (const auto& buffer : run) {
        if (buffer.frameCount() == 0) continue;
        // Output already produced by a failing pass stays in the result.
        if (!converter->convert(channel0(buffer, scratch), out)) return;
    }
    converter->finish(out);
}

}  // namespace

std::vector<float> AudioResampler::convertTo16kMono(const CapturedAudio& audio) {
    std::vector<float> out;
    const auto& buffers = audio.buffers;
    std::size_t runStart = 0;
    while (runStart < buffers.size()) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < buffers.size() && buffers[runEnd].format == buffers[runStart].format) ++runEnd;
        convertRun(std::span<const AudioPCMBuffer>(buffers).subspan(runStart, runEnd - runStart), out);
        runStart = runEnd;
    }
    return out;
}

}  // namespace velory
