// The tray popover's content in the states a user meets most: idle, recording, the missing-key
// error with its link to the settings, the last transcript left on the clipboard with the
// paste hint, and a dictation the service could not be reached for, its recording kept with
// the Retry button; and the notice that dictations are not being saved (a damaged history
// file with its "Start a new history", a locked one) and where the damaged file was kept.
#include "tests/screenshots/Scene.h"

#include "tests/fakes/ScriptedTranscriptionProvider.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/TestSignals.h"
#include "velory/app/AppServices.h"
#include "velory/app/DictationController.h"
#include "velory/tray/MenuBarView.h"
#include "velory/app/WindowManager.h"
#include "velory/platform/Updater.h"

#include <QDir>
#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/transcription/net/NetworkError.h"

#include <chrono>
#include <filesystem>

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

VELORY_SCREENSHOT_SCENE("popover-session-audio-lost", [](SceneContext& context) {
    // A meeting lost its sound server and waits for it while the popover is open.
    static const int meeting = 0;
    context.state.setSessionAudioLost(&meeting, true);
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

// The history file where the desktop keeps it, as the notice names it.
std::filesystem::path desktopHistoryFile(const char* name = "transcripts.db") {
    return std::filesystem::path(QDir::homePath().toStdString()) / ".local/share/velory" / name;
}

// The popover of a start whose history file could not be opened.
SceneShot popoverWithoutStore(SceneContext& context, StoreOpenFailure::Reason reason, const char* detail) {
    StoreStatus status;
    status.openFailure = StoreOpenFailure{reason, detail, desktopHistoryFile()};
    context.state.setTranscriptStore(nullptr);
    context.state.setStoreStatus(status);
    return popover(context);
}

VELORY_SCREENSHOT_SCENE("popover-store-damaged", [](SceneContext& context) {
    return popoverWithoutStore(context, StoreOpenFailure::Reason::notADatabase, "file is not a database");
});

VELORY_SCREENSHOT_SCENE("popover-store-locked", [](SceneContext& context) {
    return popoverWithoutStore(context, StoreOpenFailure::Reason::locked, "database is locked");
});

VELORY_SCREENSHOT_SCENE("popover-store-kept", [](SceneContext& context) {
    StoreStatus status;
    status.keptDamagedFile = desktopHistoryFile("transcripts.db.damaged-20261217-001500");
    context.state.setStoreStatus(status);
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
