// AudioResampler: turns a recording, in whatever formats it was captured, into the
// system's internal audio: 32-bit float samples, mono, 16 kHz. Resampling is libsoxr at
// its high-quality setting, one resampler per run of equal-format buffers.
//
// Channels: the result is channel 0 of the capture; further channels are not mixed in.
// The level meter reads channel 0 too, so what the user sees move is what gets
// transcribed, and a microphone that presents the same signal on two channels in
// opposite phase does not cancel itself out.
//
// convertTo16kMono is stateless and runs on any thread. StreamingTo16kMono does the same
// conversion buffer by buffer while a recording is captured (the capture engine feeds it
// under its lock), so that only the resampler's tail is left when the recording ends.
#pragma once

#include "VeloryCore/audio/CapturedAudio.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velory {

class AudioStreamConverter;

struct AudioResampler {
    static constexpr std::uint32_t kTargetRateHz = 16000;

    // Cuts the buffers into runs of consecutive buffers with equal formats and converts
    // each run on its own, joining the results in capture order. A run already at 16 kHz
    // mono is copied sample for sample. Buffers without frames are skipped; a run whose
    // format has no rate or no channels, or that libsoxr refuses, contributes nothing and
    // the other runs convert normally. Empty input gives empty output.
    static std::vector<float> convertTo16kMono(const CapturedAudio& audio);
};

// convertTo16kMono one buffer at a time: appending the buffers of a recording in order and
// then finishing gives exactly what convertTo16kMono gives for them. One thread at a time.
class StreamingTo16kMono {
public:
    StreamingTo16kMono();
    ~StreamingTo16kMono();
    StreamingTo16kMono(const StreamingTo16kMono&) = delete;
    StreamingTo16kMono& operator=(const StreamingTo16kMono&) = delete;

    void append(const AudioPCMBuffer& buffer);
    // Ends the last run, hands over every sample and starts afresh.
    std::vector<float> finish();

private:
    void endRun();

    AudioFormat runFormat_{};
    bool inRun_ = false;
    bool runSkipped_ = false;  // unusable format, refused by libsoxr, or failed
    std::unique_ptr<AudioStreamConverter> converter_;
    std::vector<float> out_;
    std::vector<float> scratch_;
};

}  // namespace velory
