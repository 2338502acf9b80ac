// ctest-labels: integration
// ctest-resource-lock: x11-input
// The shortcut tab on the test session's Xvfb, typed at with xdotool: a plain letter is
// refused and a chord recorded after a click in the field; the chord survives a restart of
// the shortcut service from the same settings file, and holding it starts and ends
// push-to-talk through the hotkey manager's handlers; cleared in the tab, it no longer does.
#include "velory/settings/ShortcutSettingsView.h"

#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/platform/QSettingsStore.h"
#include "velory/platform/x11/X11KeyGrabber.h"
#include "velory/platform/x11/X11ModifierKeyMonitor.h"
#include "velory/settings/ShortcutRecorder.h"
#include "velory/ui/SymbolWidgets.h"
#include "tests/app/DesktopTesting.h"
#include "tests/fixtures/KeyboardGrab.h"
#include "tests/app/DictationTesting.h"
#include "tests/fakes/app/RecordingSettingsLink.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QTest>
#include <gtest/gtest.h>


namespace velory::app {
namespace {

using test::DictationApp;
using test::processEventsUntil;
using velory::test::xdotool;

const QString kName = QString::fromLatin1(HotkeyManager::kPushToTalk);

// Counts the recordings push-to-talk started and ended.
struct Recordings {
    explicit Recordings(AppState& state) {
        QObject::connect(&state, &AppState::inputStateChanged, &state, [this, &state] {
            const bool now = state.inputState().kind == InputState::recording;
            if (now && !recording) ++started;
            if (!now && recording) ++ended;
            recording = now;
        });
    }
    int started = 0;
    int ended = 0;
    bool recording = false;
};

// Holds `keys` down, waits for the recording, lets it go, waits for its end.
void holdToTalk(DictationApp& d, Recordings& recordings, const QString& keys) {
    const int started = recordings.started;
    xdotool({QStringLiteral("keydown"), keys});
    processEventsUntil([&] { return recordings.started > started; });
    d.deliver(velory::test::tone(1.0));
    d.hold(std::chrono::seconds(1));
    // Before the release: the whole road up to the paste's keystroke delay may run inside
    // the wait for the recording's end.
    const QString clipboardBefore = QGuiApplication::clipboard()->text();
    xdotool({QStringLiteral("keyup"), keys});
    processEventsUntil([&] { return recordings.ended == recordings.started; });
    d.finishDictation(clipboardBefore);
}

TEST(ShortcutTabOnX, ARecordedShortcutSurvivesARestartAndDrivesPushToTalkUntilCleared) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::ScopedLanguage english(QLocale::English);
    DictationApp d;
    const std::filesystem::path file = d.app.folder() / "config" / "shortcuts.conf";
    velory::test::FakeAccessibilityTrust trust(true);
    velory::test::RecordingSettingsLink link;
    const QKeySequence chord(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));

    {
        // 1. Recorded in the tab, on the service of the first run: a click starts the
        //    recording, and the field takes the whole keyboard until it ends.
        QSettingsStore settings(file);
        x11::X11KeyGrabber grabber;
        GlobalShortcutService shortcuts(settings, grabber);
        ShortcutSettingsView tab(&shortcuts, &trust, link);
        tab.show();
        QTest::mouseClick(tab.recorder()->field(), Qt::LeftButton);
        ASSERT_TRUE(tab.recorder()->isRecording());
        processEventsUntil([] { return velory::test::keyboardGrabbedElsewhere(); });
        xdotool({QStringLiteral("key"), QStringLiteral("m")});
        processEventsUntil([&] { return tab.recorderHint()->text() == qtTrId("shortcut.hint_needs_modifier"); });
        EXPECT_EQ(shortcuts.shortcut(kName), std::nullopt) << "a plain letter is no shortcut";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        processEventsUntil([&] { return shortcuts.shortcut(kName).has_value(); });
        ASSERT_EQ(shortcuts.shortcut(kName), chord);
        EXPECT_FALSE(tab.recorder()->isRecording());
        processEventsUntil([] { return !velory::test::keyboardGrabbedElsewhere(); });
    }

    // 2. The service made again from the same file, as at a restart, with the hotkey manager.
    auto settings = std::make_unique<QSettingsStore>(file);
    auto grabber = std::make_unique<x11::X11KeyGrabber>();
    auto shortcuts = std::make_unique<GlobalShortcutService>(*settings, *grabber);
    ASSERT_EQ(shortcuts->shortcut(kName), chord);
    AppState& state = d.start();
    Recordings recordings(state);
    state.setHotkeyManager(
        std::make_unique<HotkeyManager>(state, std::make_unique<x11::X11ModifierKeyMonitor>(), *shortcuts));
    ASSERT_TRUE(shortcuts->isRegistered(kName));

    // 3. Holding the chord starts push-to-talk; letting it go ends it.
    holdToTalk(d, recordings, QStringLiteral("ctrl+alt+k"));
    EXPECT_EQ(recordings.started, 1);
    EXPECT_EQ(recordings.ended, 1);

    // 4. Cleared in the tab: the chord is given up.
    {
        ShortcutSettingsView tab(shortcuts.get(), &trust, link);
        tab.show();
        EXPECT_EQ(tab.recorder()->shortcut(), std::optional<QKeyCombination>(chord[0]));
        QTest::mouseClick(tab.recorder()->clearButton(), Qt::LeftButton);
        EXPECT_EQ(tab.keyCap()->text(), qtTrId("shortcut.right_cmd"));
    }
    EXPECT_EQ(shortcuts->shortcut(kName), std::nullopt);
    EXPECT_FALSE(shortcuts->isRegistered(kName));
    // The chord now starts nothing: a sentinel shortcut on the same connection, pressed
    // after it, arrives after anything the chord would have caused.
    int sentinels = 0;
    shortcuts->onKeyDown(QStringLiteral("sentinel"), [&sentinels] { ++sentinels; });
    shortcuts->setShortcut(QStringLiteral("sentinel"), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
    processEventsUntil([&] { return sentinels == 1; });
    bool drained = false;
    QMetaObject::invokeMethod(qApp, [&drained] { drained = true; }, Qt::QueuedConnection);
    processEventsUntil([&] { return drained; });
    EXPECT_EQ(recordings.started, 1) << "the cleared chord started nothing";
    {
        QSettingsStore reread(file);
        EXPECT_FALSE(reread.get<std::string>(std::string(GlobalShortcutService::kSettingsKeyPrefix) + "pushToTalk"))
            << "cleared in the file too";
    }

    state.setHotkeyManager(nullptr);
}

}  // namespace
}  // namespace velory::app
