// The meeting window's scenes: the recording notice a first meeting asks to confirm, and the
// window after a meeting was stopped, whose bar offers "Correct & Save" and the export.
// The meetings run over simulated live recognition and diarization on the simulated sound
// server.
#include "tests/screenshots/Scene.h"
#include "tests/screenshots/SessionSceneParts.h"

#include "velory/app/AppServices.h"
#include "velory/sessions/MeetingView.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/TempDir.h"

#include <QMessageBox>

#include <memory>

namespace velory::app::screenshots {
namespace {

using Kind = SessionStateData::Kind;
using Channel = DualAudioCapture::Channel;
const QSize kWindow(640, 680);

using SceneParts = SessionSceneParts;

// Fills the simulated sound server, the recognizer and the settings first, then builds the view
// over them. The cast holds as long as the scene's audio service is the simulated backend. The
// view comes back as a raw pointer for the caller to put into its SceneShot.
MeetingView* makeView(SceneContext& context, const std::shared_ptr<SceneParts>& parts, bool consentGiven) {
    const AudioFormat mono{16000, 1, SampleLayout::interleaved};
    auto& audio = static_cast<SimulatedAudioBackend&>(*context.state.services().audio);
    // The sink below names this monitor as its own, and the microphone is the default source, so
    // both sides of a meeting have a source to record.
    audio.addSource({1, "speakers.monitor", "Monitor of Speakers", true, mono});
    audio.addSource({3, "mic", "Microphone", false, mono});
    audio.setDefaultSource("mic");
    audio.addSink({0, "speakers", "speakers.monitor"});
    audio.setDefaultSink("speakers");
    parts->microphone->authorization = MicrophoneAuthorization::authorized;
    parts->speech->setSupportedLocales({"en-US"});
    parts->speech->setInstalledLocales({"en-US"});
    // This value decides how far requestStart() gets: false stops it at the recording notice, true
    // lets it go on to the recording.
    context.state.settings().setValue(MeetingController::kConsentKey, consentGiven);
    // The dictionary alone makes a finished meeting correctable.
    context.state.setDictionaryEnabled(true);
    MeetingController::Ports ports;
    // The factory below outlives this function inside the view's ports, so it holds plain pointers
    // to the backend and the clock, which must outlast the view, and shares ownership of the
    // parts.
    AudioBackend* backend = &audio;
    Clock* clock = &context.clock;
    ports.makeManager = [parts, backend, clock](const MeetingManagerRequest&) {
        // Each channel gets a transcriber of its own over the one shared speech service. That is
        // why the stopped scene finds two analyzers there, numbered 0 and 1.
        return MeetingSessionManager::make(
            [parts](Channel) { return std::make_shared<AppleSpeechTranscriber>("en_US", parts->speech, parts->reservations); },
            SessionEnvironment{*backend, *clock, parts->spool / "spool"}, parts->diarization->factory());
    };
    ports.microphonePermission = parts->microphone;
    ports.hasScreenRecordingPermission = [] { return true; };
    ports.requestScreenRecordingPermission = [] {};
    ports.now = [] { return QDateTime::currentDateTime(); };
    return new MeetingView(context.state, std::move(ports));
}

VELORY_SCREENSHOT_SCENE("meeting-recording-notice", [](SceneContext& context) {
    auto parts = std::make_shared<SceneParts>();
    MeetingView* view = makeView(context, parts, false);
    auto asked = std::make_shared<bool>(false);
    // The predicate serves both sides of afterShown: until the start is asked for it waits for the
    // engine list to fill, afterwards for the notice to exist. The flag is shared because both
    // lambdas need the same value.
    SceneShot shot{view, kWindow, [view, asked] {
                       return !*asked ? !view->controller().engineOptions().empty() : view->consentNotice() != nullptr;
                   }};
    shot.afterShown = [view, asked] {
        *asked = true;
        view->controller().requestStart();
    };
    return shot;
});

VELORY_SCREENSHOT_SCENE("meeting-stopped", [](SceneContext& context) {
    auto parts = std::make_shared<SceneParts>();
    MeetingView* view = makeView(context, parts, true);
    // The language changes just the spoken text; the recognizer runs as en-US either way.
    const bool japanese = context.language == u"ja";
    auto started = std::make_shared<bool>(false);
    auto done = std::make_shared<bool>(false);
    // Settled before the script starts, then unsettled until its last stage sets done.
    SceneShot shot{view, kWindow, [started, done] { return !*started || *done; }};
    shot.afterShown = [view, parts, japanese, started, done] {
        *started = true;
        MeetingController& c = view->controller();
        // Each change moves the script on by at most one stage, and the stage is raised before the
        // action, so a change caused by that action can't repeat it. The counter sits behind a
        // shared pointer because the lambda's own copies are const.
        QObject::connect(&c, &MeetingController::changed, view, [=, &c, stage = std::make_shared<int>(0)] {
            if (*stage == 0 && c.meetingState().kind == Kind::recording) {
                *stage = 1;
                // One final line per channel, the second starting at 4.5, after the first ends at
                // 4.0. The next stage counts on exactly these two rows.
                parts->speech->waitForAnalyzer(0)->emit(
                    {japanese ? "おはようございます。ロードマップから始めましょうか。" : "Good morning, shall we start with the roadmap?",
                     1.5, 4.0, true});
                parts->speech->waitForAnalyzer(1)->emit(
                    {japanese ? "はい。最初のマイルストーンは三月にずれました。" : "Yes. The first milestone moved to March.",
                     4.5, 8.0, true});
            } else if (*stage == 1 && view->rowWidgets().size() == 2) {
                *stage = 2;
                // Stopping waits for both rows to be on screen, so the stopped window has the
                // whole conversation to show.
                c.stopMeeting();
            } else if (*stage == 2 && c.meetingState().kind == Kind::idle && c.lastSessionResult() && !c.isRunning()) {
                *stage = 3;
                *done = true;
            }
        });
        // Comes after the connection, so the handler also sees changes made during the start
        // itself.
        c.requestStart();
    };
    return shot;
});

}  // namespace
}  // namespace velory::app::screenshots
