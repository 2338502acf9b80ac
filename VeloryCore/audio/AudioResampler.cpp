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

}  // namespace

std::vector<float> AudioResampler::convertTo16kMono(const CapturedAudio& audio) {
    StreamingTo16kMono conversion;
    for (const auto& buffer : audio.buffers) conversion.append(buffer);
    return conversion.finish();
}

StreamingTo16kMono::StreamingTo16kMono() = default;
StreamingTo16kMono::~StreamingTo16kMono() = default;

void StreamingTo16kMono::append(const AudioPCMBuffer& buffer) {
    // A run is consecutive buffers of equal format; each run has its own converter, which
    // keeps the filter state across buffer boundaries, so the result does not depend on
    // how capture cut the audio into buffers.
    if (!inRun_ || !(buffer.format == runFormat_)) {
        endRun();
        inRun_ = true;
        runFormat_ = buffer.format;
        runSkipped_ = !buffer.format.isUsable();
    }
    if (runSkipped_ || buffer.frameCount() == 0) return;
    if (!converter_) {
        converter_ = AudioStreamConverter::make(AudioFormat{runFormat_.sampleRateHz, 1, SampleLayout::interleaved});
        if (!converter_) {
            runSkipped_ = true;
            return;
        }
    }
    // Output already produced by a failing pass stays in the result; the run ends there.
    if (!converter_->convert(channel0(buffer, scratch_), out_)) {
        converter_.reset();
        runSkipped_ = true;
    }
}

void StreamingTo16kMono::endRun() {
    if (converter_) converter_->finish(out_);
    converter_.reset();
    inRun_ = false;
    runSkipped_ = false;
}

std::vector<float> StreamingTo16kMono::finish() {
    endRun();
    std::vector<float> samples = std::move(out_);
    out_ = {};
    return samples;
}

}  // namespace velory
