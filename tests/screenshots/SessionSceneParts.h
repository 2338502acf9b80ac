// What the meeting and monologue scenes' sessions run on: simulated live recognition (with
// its locale reservations), simulated diarization, an authorized microphone and a spool
// folder. A scene's view ports hold it, so it lives as long as the window. GUI thread.
#pragma once

#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/TempDir.h"

#include <memory>

namespace velory::app::screenshots {

struct SessionSceneParts {
    velory::test::TempDir spool;
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::shared_ptr<SimulatedDiarizationEngine> diarization = SimulatedDiarizationEngine::make();
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
};

}  // namespace velory::app::screenshots
