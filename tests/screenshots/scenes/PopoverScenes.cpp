// The tray popover's content in the states a user meets most: idle, recording, the missing-key
// error with its link to the settings, the last transcript left on the clipboard with the
// paste hint, and a dictation the service could not be reached for, its recording kept with
// the Retry button.
#include "tests/screenshots/Scene.h"

#include "tests/fakes/ScriptedTranscriptionProvider.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/TestSignals.h"
#include "velory/AppServices.h"
#include "velory/DictationController.h"
#include "velory/MenuBarView.h"
#include "velory/WindowManager.h"
#include "velory/platform/Updater.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/transcription/net/NetworkError.h"

#include <chrono>

namespace velory::app::screenshots {
namespace {

class NoUpdater final : public Updater {
public:
    void checkForUpdates() override {}
};

SceneShot popover(SceneContext& context) {
    // What the rows reach besides the state; the scenes never press them.
    static WindowManager windows;
    static NoUpdater updater;
    static velory::test::FakeAccessibilityTrust trust;
    auto* view = new MenuBarView(MenuBarEnvironment{context.state, windows, updater, trust, nullptr, [] {}});
    return {view, view->sizeHint(), [] { return true; }};
}

VELORY_SCREENSHOT_SCENE("popover-idle", [](SceneContext& context) { return popover(context); });

VELORY_SCREENSHOT_SCENE("popover-recording", [](SceneContext& context) {
    context.state.setInputState(InputState::makeRecording());
    return popover(context);
});

VELORY_SCREENSHOT_SCENE("popover-error", [](SceneContext& context) {
    context.state.setInputState(InputState::makeError(qtTrId("error.api_key_missing")));
    return popover(context);
});

VELORY_SCREENSHOT_SCENE("popover-last-transcript", [](SceneContext& context) {
    TranscriptRecord record;
    record.text = "Let's move the design review to Thursday afternoon so the whole team can join.";
    record.sourceApp = "Editor";
    record.durationSeconds = 4.2;
    record.timestamp = std::chrono::time_point_cast<std::chrono::milliseconds>(context.clock.wallNow() -
                                                                               std::chrono::minutes(2));
    context.state.setLastTranscription(record);
    context.state.setLastPasteWasManual(true);
    return popover(context);
});

VELORY_SCREENSHOT_SCENE("popover-failed-dictation", [](SceneContext& context) {
    AppState& state = context.state;
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_scene");
    auto provider = std::make_shared<velory::test::ScriptedTranscriptionProvider>(
        std::vector<velory::test::ScriptedTranscriptionProvider::Outcome>{
            velory::test::ScriptedTranscriptionProvider::fails(NetworkError(NetworkErrorKind::cannotConnectToHost, 7))});
    state.dictation().setProviderFactory([provider](TranscriptionMode) { return provider; });
    auto& backend = static_cast<SimulatedAudioBackend&>(*state.services().audio);
    backend.addSource({4, "built-in", "Built-in Microphone", false, {16000, 1, SampleLayout::interleaved}});
    backend.setDefaultSource("built-in");
    SceneShot shot = popover(context);
    // A dictation of two seconds whose upload finds nobody listening.
    state.startRecording();
    backend.deliver(velory::test::tone(2.0));
    context.clock.advance(std::chrono::seconds(2));
    (void)state.stopRecordingAndTranscribe();
    auto* view = shot.window;
    shot.settled = [&state, view] {
        return !state.isTranscribing() && state.dictation().hasKeptRecording() && view->sizeHint().height() > 0;
    };
    shot.afterShown = [view] { view->resize(view->sizeHint()); };
    return shot;
});

}  // namespace
}  // namespace velory::app::screenshots
