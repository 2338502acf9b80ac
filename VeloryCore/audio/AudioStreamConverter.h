// AudioStreamConverter: converts live audio, fragment by fragment, into the system's
// internal form (32-bit float, mono, 16 kHz) while it is being captured. Like the
// conversion after a recording, it takes channel 0 and resamples it with libsoxr; unlike
// it, the resampler keeps its state from one fragment to the next, and finish() flushes
// what the filter still holds, so nothing is lost at the end of a capture.
//
// One converter serves one capture stream of one format. It is not thread-safe; its owner
// calls it from the stream's delivery thread, or under its own lock.
#pragma once

#include "VeloryCore/audio/AudioPCMBuffer.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velory {

class AudioStreamConverter {
public:
    // No value when no converter can be made for `from` (no rate, no channels, or libsoxr
    // refuses it).
    static std::unique_ptr<AudioStreamConverter> make(const AudioFormat& from);
    ~AudioStreamConverter();
    AudioStreamConverter(const AudioStreamConverter&) = delete;
    AudioStreamConverter& operator=(const AudioStreamConverter&) = delete;

    const AudioFormat& sourceFormat() const { return from_; }

    // Appends the 16 kHz mono samples for `interleaved` (in the source format) to `out`.
    // Returns false when the resampler failed; what it produced before stays in `out`.
    bool convert(std::span<const float> interleaved, std::vector<float>& out);
    // Flushes the resampler's delay line; the converter can take no more input after it.
    bool finish(std::vector<float>& out);

private:
    struct Resampler;
    explicit AudioStreamConverter(const AudioFormat& from, std::unique_ptr<Resampler> resampler);
    bool pump(const float* input, std::size_t frames, std::vector<float>& out);

    AudioFormat from_;
    std::unique_ptr<Resampler> resampler_;  // none when the source is already 16 kHz
    std::vector<float> channel0_;
    bool finished_ = false;
};

}  // namespace velory
