// The one place that chooses which speaker-diarization engine this build uses. Session
// pipelines are given the factory it returns; tests give SimulatedDiarizationEngine's.
#pragma once

#include "VeloryCore/platform/DiarizationEngine.h"

namespace velory {

DiarizationEngineFactory platformDiarizationEngineFactory();

}  // namespace velory
