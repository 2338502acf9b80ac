#include "VeloryCore/platform/PlatformDiarization.h"

#include "VeloryCore/platform/diarization/ClusteringDiarizationEngine.h"

namespace velory {

DiarizationEngineFactory platformDiarizationEngineFactory() { return ClusteringDiarizationEngine::factory(); }

}  // namespace velory
