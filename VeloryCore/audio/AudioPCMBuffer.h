// AudioPCMBuffer: one buffer of captured audio as the capture backend delivered it, in the
// device's own format (any sample rate, any channel count), as 32-bit float samples.
//
// The capture engines make one per delivered fragment and keep them, in arrival order, in
// a CapturedAudio; AudioResampler::convertTo16kMono turns them into the system's internal
// 16 kHz mono form, and InputLevelMeter reads the live level from them.
//
// Layout of `samples`:
//   interleaved: frame after frame, each frame holding one sample per channel
//                (L R L R ...), the layout PulseAudio delivers;
//   planar:      channel after channel, each channel holding frameCount() samples.
// frameCount() is derived from the sample count, so it cannot disagree with the data; a
// trailing partial frame is ignored.
//
// A plain value: copy it, move it, compare it; no thread affinity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velory {

enum class SampleLayout : std::uint8_t { interleaved, planar };

// The format of a buffer. Two buffers can be resampled in one stream only when their
// formats are equal.
struct AudioFormat {
    std::uint32_t sampleRateHz = 0;
    std::uint16_t channelCount = 0;
    SampleLayout layout = SampleLayout::interleaved;

    // A format audio can be made of: a positive rate and at least one channel.
    bool isUsable() const { return sampleRateHz > 0 && channelCount > 0; }

    bool operator==(const AudioFormat&) const = default;
};

struct AudioPCMBuffer {
    AudioFormat format;
    std::vector<float> samples;

    AudioPCMBuffer() = default;
    AudioPCMBuffer(AudioFormat bufferFormat, std::vector<float> bufferSamples)
        : format(bufferFormat), samples(std::move(bufferSamples)) {}

    std::size_t frameCount() const {
        return format.channelCount == 0 ? 0 : samples.size() / format.channelCount;
    }

    // Sample of `channel` (0-based, below format.channelCount) in frame `frame`.
    float sample(std::size_t frame, std::size_t channel) const {
        return format.layout == SampleLayout::interleaved
                   ? samples[frame * format.channelCount + channel]
                   : samples[channel * frameCount() + frame];
    }

    bool operator==(const AudioPCMBuffer&) const = default;
};

}  // namespace velory
