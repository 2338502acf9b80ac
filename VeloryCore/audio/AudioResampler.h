// AudioResampler: turns a recording, in whatever formats it was captured, into the
// system's internal audio: 32-bit float samples, mono, 16 kHz. Resampling is libsoxr at
// its high-quality setting, one resampler per run of equal-format buffers.
//
// Channels: the result is channel 0 of the capture; further channels are not mixed in.
// The level meter reads channel 0 too, so what the user sees move is what gets
// transcribed, and a microphone that presents the same signal on two channels in
// opposite phase does not cancel itself out.
//
// Stateless; runs on any thread (the application calls it off the GUI thread, after
// capture has stopped), and touches no capture engine state.
#pragma once

#include "VeloryCore/audio/CapturedAudio.h"

#include <cstdint>
#include <vector>

namespace velory {

struct AudioResampler {
    static constexpr std::uint32_t kTargetRateHz = 16000;

    // Cuts the buffers into runs of consecutive buffers with equal formats and converts
    // each run on its own, joining the results in capture order. A run already at 16 kHz
    // mono is copied sample for sample. Buffers without frames are skipped; a run whose
    // format has no rate or no channels, or that libsoxr refuses, contributes nothing and
    // the other runs convert normally. Empty input gives empty output.
    static std::vector<float> convertTo16kMono(const CapturedAudio& audio);
};

}  // namespace velory
