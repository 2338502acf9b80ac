// NoSpeakerDiarizationEngine: the diarization backend while this desktop has no engine that
// can tell speakers apart. Every recording comes back with no speaker found, which is no
// error: the session keeps its "You" and "Remote" labels. Stateless; any thread.
#pragma once

#include "VeloryCore/platform/DiarizationEngine.h"

namespace velory {

class NoSpeakerDiarizationEngine final : public DiarizationEngine {
public:
    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override;
    void unloadModels() override {}

    static DiarizationEngineFactory factory();
};

}  // namespace velory
