// InputLevelMeter: the live input level shown while recording, from 0 (at or below
// -60 dBFS, silence included) to 1 (full scale), linear in decibels between. Reads the
// root mean square of channel 0 only. The microphone engine and the dual capture both
// meter every captured buffer with it. Stateless; any thread.
#pragma once

#include "VeloryCore/audio/AudioPCMBuffer.h"

#include <span>

namespace velory {

struct InputLevelMeter {
    // Level of channel 0 of a captured buffer; an empty buffer reads 0.
    static float inputLevel(const AudioPCMBuffer& buffer);
    // Level of mono samples.
    static float inputLevel(std::span<const float> monoSamples);
};

}  // namespace velory
