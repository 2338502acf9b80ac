// The first-run setup window at each of its steps, and the model page while it downloads and
// after a failed download. Each scene runs its own application state over a loopback model
// hub, so the downloads never leave the machine; the state lives as long as the window.
#include "tests/screenshots/Scene.h"

#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fakes/app/RecordingSettingsLink.h"
#include "tests/fakes/app/RecordingUrlOpener.h"
#include "tests/fixtures/ModelHubServer.h"
#include "velory/setup/ModelDownloadPage.h"
#include "velory/setup/SetupPages.h"
#include "velory/setup/SetupView.h"

#include "VeloryCore/platform/linux/LinuxLanguageModelService.h"
#include "VeloryCore/platform/linux/LinuxTranslationBackend.h"

#include <QLineEdit>
#include <QScrollBar>

#include <memory>
#include <string>

namespace velory::app::screenshots {
namespace {

// What a setup scene runs on. Owned by the scene's view and deleted after it: the hub goes
// first, which ends a stalled download, then the state and its pool.
class SetupSceneApp final : public QObject {
public:
    SetupSceneApp() {
        // This desktop's services: the model page's hint box shows the rows a user here sees.
        app.services.translation = std::make_shared<LinuxTranslationBackend>();
        app.services.languageModel = std::make_shared<LinuxLanguageModelService>();
        app.services.desktop.microphonePermission = microphone;
        app.services.modelDownloader = ModelDownloader(hub->baseUrl(), {{"tiny", "ggml-tiny.bin", std::nullopt}});
        app.settings().set("whisperModelVariant", std::string("openai_whisper-tiny"));
        microphone->authorization = MicrophoneAuthorization::authorized;
    }
    ~SetupSceneApp() override {
        hub.reset();
        app.services.pool->waitForDone();
    }

    test::TestApp app;
    std::unique_ptr<velory::test::ModelHubServer> hub = std::make_unique<velory::test::ModelHubServer>();
    velory::test::FakeAccessibilityTrust trust{true};
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    velory::test::RecordingSettingsLink settingsLink;
    velory::test::RecordingUrlOpener opener;
};

struct SetupScene {
    SetupSceneApp* owner;
    AppState& state;
    TranscriptionMode mode;
};

SetupScene makeApp(TranscriptionMode mode) {
    auto* owner = new SetupSceneApp;
    AppState& state = owner->app.start();
    state.setSelectedMode(mode);
    return {owner, state, mode};
}

SceneShot shoot(SetupScene scene, int step, std::function<void(SetupView&)> arrange = {},
                std::function<bool(SetupView&)> settled = {}, std::function<void(SetupView&)> afterShown = {}) {
    auto* view = new SetupView(scene.state, scene.owner->trust, &scene.owner->opener, &scene.owner->settingsLink);
    scene.owner->setParent(view);  // the last child: deleted after the pages
    // A build without the proxy service starts setup on Cloud; the proxy scenes show the pages
    // as a build that names one has them.
    scene.state.setSelectedMode(scene.mode);
    for (int i = 0; i < step; ++i) view->goToNextStep();
    if (arrange) arrange(*view);
    SceneShot shot{view, QSize(SetupView::kWidth, SetupView::kHeight), [view, settled] {
                       return !view->isAnimating() && (!settled || settled(*view));
                   }};
    if (afterShown) shot.afterShown = [view, afterShown] { afterShown(*view); };
    return shot;
}

VELORY_SCREENSHOT_SCENE("setup-welcome-cloud",
                        [](SceneContext&) { return shoot(makeApp(TranscriptionMode::cloud), 0); });

VELORY_SCREENSHOT_SCENE("setup-microphone", [](SceneContext&) {
    SetupScene scene = makeApp(TranscriptionMode::cloud);
    scene.owner->microphone->authorization = MicrophoneAuthorization::notDetermined;
    return shoot(scene, 1);
});

VELORY_SCREENSHOT_SCENE("setup-accessibility-untrusted", [](SceneContext&) {
    SetupScene scene = makeApp(TranscriptionMode::cloud);
    scene.owner->trust.trusted = false;
    return shoot(scene, 2);
});

// In a Wayland session the page also says what push-to-talk needs there.
VELORY_SCREENSHOT_SCENE("setup-accessibility-wayland-portal", [](SceneContext&) {
    return shoot(makeApp(TranscriptionMode::cloud), 2, [](SetupView& view) {
        view.accessibilityPage()->showPushToTalkRoute(PushToTalkRoute::Kind::portal);
    });
});

VELORY_SCREENSHOT_SCENE("setup-accessibility-wayland-command", [](SceneContext&) {
    SetupScene scene = makeApp(TranscriptionMode::cloud);
    scene.owner->trust.trusted = false;
    return shoot(scene, 2, [](SetupView& view) {
        view.accessibilityPage()->showPushToTalkRoute(PushToTalkRoute::Kind::command);
    });
});

VELORY_SCREENSHOT_SCENE("setup-apikey-saved", [](SceneContext&) {
    return shoot(makeApp(TranscriptionMode::cloud), 3, [](SetupView& view) {
        view.apiKeyPage()->groqField()->setText(QStringLiteral("gsk_screenshot_key"));
        view.apiKeyPage()->saveKeys();
    });
});

VELORY_SCREENSHOT_SCENE("setup-servicekey-proxy",
                        [](SceneContext&) { return shoot(makeApp(TranscriptionMode::proxy), 3); });

// The model page scrolled to the end: the required hint and the hint box.
void scrollToEnd(SetupView& view) {
    QScrollBar* bar = view.modelPage()->verticalScrollBar();
    bar->setValue(bar->maximum());
}

VELORY_SCREENSHOT_SCENE("setup-model-local", [](SceneContext&) {
    return shoot(makeApp(TranscriptionMode::local), 3, {}, {}, scrollToEnd);
});

VELORY_SCREENSHOT_SCENE("setup-model-downloading", [](SceneContext&) {
    SetupScene scene = makeApp(TranscriptionMode::proxy);
    scene.state.setServiceKey("svc_screenshot");
    // Half the file, then nothing until the hub goes away with the scene.
    scene.owner->hub->addFile("ggml-tiny.bin", std::string(std::size_t{1} << 20, 'x'),
                              velory::test::ModelHubServer::Behaviour::stall);
    return shoot(scene, 4, [](SetupView& view) { view.modelPage()->startModelDownload(); },
                 [](SetupView& view) { return view.modelPage()->isDownloading(); });
});

VELORY_SCREENSHOT_SCENE("setup-model-error", [](SceneContext&) {
    SetupScene scene = makeApp(TranscriptionMode::local);
    scene.owner->hub->failFile("ggml-tiny.bin", 503);
    return shoot(scene, 3, [](SetupView& view) { view.modelPage()->startModelDownload(); },
                 [](SetupView& view) {
                     return !view.modelPage()->isDownloading() && view.modelPage()->downloadError().has_value();
                 },
                 scrollToEnd);
});

}  // namespace
}  // namespace velory::app::screenshots
