#include "VeloryCore/platform/PlatformDiarization.h"

#include "VeloryCore/platform/linux/NoSpeakerDiarizationEngine.h"

namespace velory {

// No engine that tells speakers apart ships yet: segments keep "You" and "Remote".
DiarizationEngineFactory platformDiarizationEngineFactory() { return NoSpeakerDiarizationEngine::factory(); }

}  // namespace velory
