#include "VeloryCore/platform/linux/NoSpeakerDiarizationEngine.h"

#include "VeloryCore/support/Cancellation.h"

namespace velory {

DiarizationResult NoSpeakerDiarizationEngine::diarize(std::span<const float>, std::stop_token stop) {
    throwIfStopRequested(stop);
    return {};
}

DiarizationEngineFactory NoSpeakerDiarizationEngine::factory() {
    return [](const DiarizationConfiguration&, std::stop_token stop) -> std::shared_ptr<DiarizationEngine> {
        throwIfStopRequested(stop);
        return std::make_shared<NoSpeakerDiarizationEngine>();
    };
}

}  // namespace velory
