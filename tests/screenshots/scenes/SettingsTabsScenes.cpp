// The settings window on its dictionary, model, audio and shortcut tabs: the dictionary
// with a switched-off entry and empty, the models with the selected variant and another
// one on disk and after a failed download, the level test hearing −6 dBFS (0.9 on the
// meter, the bar in `danger`), the permission row granted and required, and the recorder
// refusing a plain letter and a chord another application holds; in a Wayland session, the
// desktop's binding through the portal and the command without it.
#include "tests/screenshots/Scene.h"

#include "velory/app/AppServices.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/settings/AudioSettingsView.h"
#include "velory/settings/ModelSettingsView.h"
#include "velory/settings/SettingsView.h"
#include "velory/settings/ShortcutRecorder.h"
#include "velory/settings/ShortcutSettingsView.h"
#include "velory/settings/UserDictionarySettingsView.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"


#include <QKeyEvent>

#include <chrono>
#include <cmath>
#include <fstream>

namespace velory::app::screenshots {
namespace {

using namespace std::chrono_literals;
const QSize kFrame(SettingsView::kWidth, SettingsView::kHeight);
enum Tab { general = 0, shortcut = 2, audio = 3, dictionary = 6, model = 7 };

velory::test::FakeKeyGrabber& sceneGrabber() {
    static velory::test::FakeKeyGrabber grabber;
    return grabber;
}

SettingsView* settingsOn(SceneContext& context, Tab tab, bool trusted = true, PushToTalkRoute route = {}) {
    static velory::test::FakeAccessibilityTrust trust;
    static InMemorySettingsStore settings;
    static GlobalShortcutService shortcuts(settings, sceneGrabber());
    sceneGrabber().refusing.clear();
    trust.trusted = trusted;
    shortcuts.setShortcut(QString::fromLatin1(HotkeyManager::kPushToTalk), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    auto* view = new SettingsView(context.state, SettingsDesktop{&trust, &shortcuts, route});
    view->setCurrentIndex(tab);
    return view;
}

void storeEntries(SceneContext& context) {
    const std::vector<std::tuple<const char*, const char*, bool>> pairs{
        {"kube", "Kubernetes", true}, {"postgres", "PostgreSQL", true}, {"ベロリ", "velory", false},
        {"じーぴーゆー", "GPU", true}};
    for (const auto& [from, to, enabled] : pairs) {
        DictionaryEntry entry;
        entry.id = Uuid::random();
        entry.from = from;
        entry.to = to;
        entry.enabled = enabled;
        entry.createdAt = std::chrono::time_point_cast<std::chrono::milliseconds>(context.clock.wallNow());
        context.clock.advance(1s);
        context.store().saveDictionaryEntry(entry).get();
    }
}

SceneShot dictionaryShot(SceneContext& context) {
    context.state.loadUserDictionary();
    SettingsView* view = settingsOn(context, dictionary);
    auto* page = static_cast<UserDictionarySettingsView*>(view->widget(dictionary));
    return {view, kFrame, [&context, page] {
                return page->rows().size() == context.state.userDictionary().size();
            }};
}

VELORY_SCREENSHOT_SCENE("settings-dictionary", [](SceneContext& context) {
    context.state.setDictionaryEnabled(true);
    storeEntries(context);
    SceneShot shot = dictionaryShot(context);
    auto* page = static_cast<UserDictionarySettingsView*>(static_cast<SettingsView*>(shot.window)->widget(dictionary));
    shot.settled = [page] { return page->rows().size() == 4; };
    return shot;
});

VELORY_SCREENSHOT_SCENE("settings-dictionary-empty", [](SceneContext& context) { return dictionaryShot(context); });

void putOnDisk(const std::filesystem::path& models, const std::string& variant) {
    static const std::string bytes = velory::test::TinyWhisperModel::bytes({});
    std::filesystem::create_directories(models / variant);
    std::ofstream(models / variant / "ggml-tiny.bin", std::ios::binary) << bytes;
}

VELORY_SCREENSHOT_SCENE("settings-model", [](SceneContext& context) {
    ModelManager& manager = *context.state.modelManager();
    manager.setSelectedModelVariant("openai_whisper-small");
    putOnDisk(manager.modelsDirectory(), "openai_whisper-small");
    putOnDisk(manager.modelsDirectory(), "openai_whisper-tiny");
    manager.refreshDownloadStatus();
    SettingsView* view = settingsOn(context, model);
    auto* page = static_cast<ModelSettingsView*>(view->widget(model));
    return SceneShot{view, kFrame, [page] { return page->rows().at(1).downloaded->isVisible(); }};
});

VELORY_SCREENSHOT_SCENE("settings-model-error", [](SceneContext& context) {
    ModelManager& manager = *context.state.modelManager();
    manager.setSelectedModelVariant("openai_whisper-small");
    // A file where the downloads folder should be: the download fails before it fetches.
    std::filesystem::create_directories(manager.modelsDirectory());
    std::ofstream(manager.modelsDirectory() / "whisper.cpp") << "not a folder";
    SettingsView* view = settingsOn(context, model);
    auto* page = static_cast<ModelSettingsView*>(view->widget(model));
    SceneShot shot{view, kFrame, [page] { return page->runningTasks() == 0; }};
    shot.afterShown = [page] { page->startSelectedModelDownload(); };
    return shot;
});

// The offline fall-back on with no model downloaded: the line asks for one, with the way there.
VELORY_SCREENSHOT_SCENE("settings-general-offline-needs-model", [](SceneContext& context) {
    context.state.setSelectedMode(TranscriptionMode::cloud);
    context.state.setApiKey("gsk_scene");
    context.state.setOfflineFallbackEnabled(true);
    SettingsView* view = settingsOn(context, general);
    return SceneShot{view, kFrame, [] { return true; }};
});

VELORY_SCREENSHOT_SCENE("settings-audio-testing", [](SceneContext& context) {
    auto& backend = static_cast<SimulatedAudioBackend&>(*context.state.services().audio);
    backend.addSource({4, "built-in", "Built-in Microphone", false, {16000, 1, SampleLayout::interleaved}});
    backend.addSource({7, "usb-headset", "USB Headset", false, {16000, 1, SampleLayout::interleaved}});
    backend.setDefaultSource("built-in");
    SettingsView* view = settingsOn(context, audio);
    auto* page = static_cast<AudioSettingsView*>(view->widget(audio));
    SceneShot shot{view, kFrame, [page] { return page->levelTest().pendingWork() == 0; }};
    // The test's stop, when the window goes, runs on the pool: it ends before the app does.
    QObject::connect(view, &QObject::destroyed, [&context] { context.state.services().pool->waitForDone(); });
    shot.afterShown = [page, &backend, &context] {
        page->levelTest().start();
        // 0.9 on the meter's scale: −6 dBFS.
        const float rms = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        bool delivered = false;
        while (!delivered) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (page->levelTest().pendingWork() == 0) delivered = backend.deliver(std::vector<float>(AudioCaptureEngine::kBufferFrames, rms));
        }
        while (page->levelTest().inputLevel() < 0.85) {
            context.clock.advance(MicrophoneLevelTest::kSampleInterval);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    return shot;
});

VELORY_SCREENSHOT_SCENE("settings-shortcut-granted", [](SceneContext& context) {
    return SceneShot{settingsOn(context, shortcut, true), kFrame, [] { return true; }};
});

VELORY_SCREENSHOT_SCENE("settings-shortcut-required", [](SceneContext& context) {
    return SceneShot{settingsOn(context, shortcut, false), kFrame, [] { return true; }};
});

// A Wayland session with the desktop portal: the desktop bound the shortcut to the trigger it
// names, and has a page of its own for it.
VELORY_SCREENSHOT_SCENE("settings-shortcut-wayland-portal", [](SceneContext& context) {
    static velory::test::FakeDesktopShortcuts desktop;
    desktop.configurable = true;
    desktop.set(true, QStringLiteral("Ctrl+Alt+D"));
    return SceneShot{settingsOn(context, shortcut, true, {PushToTalkRoute::Kind::portal, &desktop}), kFrame,
                     [] { return true; }};
});

// A Wayland session without the portal: the command for the compositor's key binding.
VELORY_SCREENSHOT_SCENE("settings-shortcut-wayland-command", [](SceneContext& context) {
    return SceneShot{settingsOn(context, shortcut, true, {PushToTalkRoute::Kind::command, nullptr}), kFrame,
                     [] { return true; }};
});

// The recorder after a click, given a plain letter: refused in place, still recording.
VELORY_SCREENSHOT_SCENE("settings-shortcut-letter-refused", [](SceneContext& context) {
    SettingsView* view = settingsOn(context, shortcut, true);
    auto* page = static_cast<ShortcutSettingsView*>(view->widget(shortcut));
    SceneShot shot{view, kFrame, [] { return true; }};
    shot.afterShown = [page] {
        page->recorder()->startRecording();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
        QCoreApplication::sendEvent(page->recorder()->field(), &press);
    };
    return shot;
});

// A chord another application holds: reported under the field, the stored one kept.
VELORY_SCREENSHOT_SCENE("settings-shortcut-taken", [](SceneContext& context) {
    SettingsView* view = settingsOn(context, shortcut, true);
    auto* page = static_cast<ShortcutSettingsView*>(view->widget(shortcut));
    SceneShot shot{view, kFrame, [] { return true; }};
    shot.afterShown = [page] {
        const auto chord = Qt::ControlModifier | Qt::AltModifier;
        sceneGrabber().refusing = {{QKeyCombination(chord, Qt::Key_T).toCombined(), KeyGrabber::GrabResult::taken}};
        page->recorder()->startRecording();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_T, chord, QStringLiteral("t"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_T, chord, QStringLiteral("t"));
        QCoreApplication::sendEvent(page->recorder()->field(), &press);
        QCoreApplication::sendEvent(page->recorder()->field(), &release);
        sceneGrabber().refusing.clear();
    };
    return shot;
});

}  // namespace
}  // namespace velory::app::screenshots
