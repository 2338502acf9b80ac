// CapturedAudio: everything one recording captured, handed over by a capture engine's
// stop(): the buffers in capture order, each in the format it was captured in. A device
// reconfiguration in the middle of a recording leaves runs of buffers in different
// formats (48 kHz stereo, then 44.1 kHz mono, say); AudioResampler::convertTo16kMono
// converts each run on its own and joins the results in order.
//
// A plain value, owned by whoever took it from the engine.
#pragma once

#include "VeloryCore/audio/AudioPCMBuffer.h"

#include <vector>

namespace velory {

struct CapturedAudio {
    std::vector<AudioPCMBuffer> buffers;

    bool operator==(const CapturedAudio&) const = default;
};

}  // namespace velory
