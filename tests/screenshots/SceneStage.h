// SceneStage: one scene set up and on screen in one language and theme, on a fresh fixture
// application: what the screenshot runner pictures and what the scene walks check. The
// stage owns the scene's window and closes every top-level window it left open when it
// goes. GUI thread.
#pragma once

#include "tests/screenshots/Scene.h"

#include <QString>

#include <memory>

namespace velory::app::screenshots {

class SceneStage {
public:
    // Makes the scene, shows it and runs events until it settled (at most 20 s of wall time;
    // a scene that never settles is still shown, and settled() says so).
    SceneStage(const Scene& scene, const QString& language, bool dark);
    ~SceneStage();
    SceneStage(const SceneStage&) = delete;
    SceneStage& operator=(const SceneStage&) = delete;

    QWidget* window() const;
    bool settled() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Runs events for `ms` of wall time: for animations and first paints before a picture,
// never for a verdict.
void runEventsFor(int ms);

}  // namespace velory::app::screenshots
