// A scene of the screenshot runner: a window of the application set up in one state on a
// fixture database. The runner makes each scene in every language and theme, waits for
// settled() and writes DIR/<name>-<lang>-<theme>.png.
//
// Adding a scene is one file in tests/screenshots/scenes/:
//
//     VELORY_SCREENSHOT_SCENE("history-transcript", [](SceneContext& context) -> SceneShot {
//         fillHistory(context.store());
//         auto* view = new HistoryView(context.state);
//         return {view, QSize(700, 560), [view] { return view->pendingTasks() == 0; }};
//     });
//
// The runner owns the window it is given (and anything parented to it) and deletes it after
// the picture; every visible top-level window is in the picture, so alerts and menus show.
#pragma once

#include "velory/app/AppState.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Clock.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace velory::app::screenshots {

struct SceneContext {
    AppState& state;
    ManualClock& clock;
    QString language;  // "en" or "ja"
    bool dark;

    TranscriptStore& store() const { return *state.transcriptStore(); }
};

struct SceneShot {
    QWidget* window;                // shown at `size`, then pictured
    QSize size;
    std::function<bool()> settled;  // true once loads are done; polled while events run
    std::function<void()> afterShown = {};  // runs once the window is on screen and settled
};

struct Scene {
    const char* name;
    std::function<SceneShot(SceneContext&)> make;
};

std::vector<Scene>& scenes();

struct SceneRegistration {
    SceneRegistration(const char* name, std::function<SceneShot(SceneContext&)> make) {
        scenes().push_back({name, std::move(make)});
    }
};

}  // namespace velory::app::screenshots

#define VELORY_SCREENSHOT_CONCAT_(a, b) a##b
#define VELORY_SCREENSHOT_CONCAT(a, b) VELORY_SCREENSHOT_CONCAT_(a, b)
#define VELORY_SCREENSHOT_SCENE(name, ...)                                                                  \
    static const ::velory::app::screenshots::SceneRegistration VELORY_SCREENSHOT_CONCAT(sceneRegistration, \
                                                                                       __LINE__)(name, __VA_ARGS__)
