// The tray popover's content in the states a user meets most: idle, recording, the missing-key
// error with its link to the settings, and the last transcript left on the clipboard with the
// paste hint.
#include "tests/screenshots/Scene.h"

#include "tests/fakes/app/FakeDesktop.h"
#include "velory/MenuBarView.h"
#include "velory/WindowManager.h"
#include "velory/platform/Updater.h"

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

}  // namespace
}  // namespace velory::app::screenshots
