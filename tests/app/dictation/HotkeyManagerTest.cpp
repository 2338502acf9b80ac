// ctest-qt-platform: offscreen
// The hotkey manager between the key's monitor, the shortcut service and the real
// dictation controller: sequences of key events and the starts and stops they give. The
// monitor and the key grabber are fakes that play the events; the shortcut service is
// the real one.
#include "velory/dictation/HotkeyManager.h"

#include "tests/app/DictationTesting.h"
#include "tests/fixtures/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>

namespace velory::app {
namespace {

using test::DictationApp;
using test::processEventsUntil;
using velory::test::tone;
using namespace std::chrono_literals;

// The same combination is recorded in the service and played through the fake grabber; if the two
// differed, the presses would reach no handler.
const QKeyCombination kShortcut(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D);

// Plays key events into a real manager and controller and counts what comes out: starts from the
// state's change to recording, stops from the summary lines. A test posts an event and then calls
// settle() to carry it through to its end.
class HotkeyFixture {
public:
    explicit HotkeyFixture(bool withShortcut = true) {
        d.start();
        // Recorded before the manager is built, so the manager finds a shortcut to register when
        // it adds its handlers.
        if (withShortcut) shortcuts.setShortcut(QString::fromLatin1(HotkeyManager::kPushToTalk), QKeySequence(kShortcut));
        auto owned = std::make_unique<velory::test::FakeModifierKeyMonitor>();
        // Both are taken before the move below: the raw pointer to play events with, and the
        // shared stop counter, which can still be read after the monitor itself is gone.
        monitor = owned.get();
        monitorStops = owned->stops;
        d.state().setHotkeyManager(std::make_unique<HotkeyManager>(d.state(), std::move(owned), shortcuts));
        // Each recording started gets a second of sound, held for a second, once its start
        // has been handled; each stop of a recording ends with one summary line.
        QObject::connect(&d.state(), &AppState::inputStateChanged, &d.state(), [this] {
            if (d.state().inputState().kind != InputState::recording) return;
            ++starts;
            fresh = true;
        });
    }
    // The manager lives inside d but refers to shortcuts, which is destroyed before d. Removing it
    // here keeps it from outliving the service it uses.
    ~HotkeyFixture() { d.state().setHotkeyManager(nullptr); }

    void rightSuper(bool down) { monitor->press(down); }
    void shortcut(bool down) { grabber.press(kShortcut, down); }
    int stops() { return static_cast<int>(d.lines("Latency").size()); }
    // Every event posted so far handled, and every dictation it stopped run to its end.
    void settle() {
        // Taken before the posted events run: a release among them may carry its dictation
        // as far as the paste's keystroke delay inside drain().
        const QString clipboardBefore = QGuiApplication::clipboard()->text();
        drain();
        // Sound is fed once per recording, and only if it is still running: a release handled in
        // the same drain() may already have ended it.
        if (fresh && d.state().inputState().kind == InputState::recording) {
            d.deliver(tone(1.0));
            d.hold(1s);
        }
        // Cleared even when no sound was fed, so that a later settle() does not deliver a second
        // tone into the same recording.
        fresh = false;
        if (d.state().isTranscribing()) d.finishDictation(clipboardBefore);
    }
    // Posts a marker to the application and waits for it. Posted events of equal priority run in
    // order, so everything posted earlier has been handled by then; work that those events left
    // waiting on a clock or an answer may still be open.
    static void drain() {
        bool reached = false;
        QMetaObject::invokeMethod(
            qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        processEventsUntil([&] { return reached; });
    }

    DictationApp d;
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts{d.app.settings(), grabber};
    // Not owned: valid only as long as the manager keeps the monitor.
    velory::test::FakeModifierKeyMonitor* monitor = nullptr;
    std::shared_ptr<int> monitorStops;
    int starts = 0;
    bool fresh = false;
};

// The first four are key events; the last two switch the hotkey setting itself.
enum class Event { superDown, superUp, shortcutDown, shortcutUp, disable, enable };

TEST(HotkeyManager, EventSequencesGiveTheirStartsAndStops) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        int starts;
        int stops;
    };
    using enum Event;
    // In the mid-hold case the first down starts a recording, the up while switched off is
    // ignored, and only the up after switching back stops it: one start, one stop. In the case
    // without a latch the shortcut's up already stops the recording, so the super key's own up
    // finds nothing left to stop.
    const std::vector<Case> cases{
        {"right super down and up", {superDown, superUp}, 1, 1},
        {"a repeated down while held", {superDown, superDown, superUp}, 1, 1},
        {"an up without a down", {superUp}, 0, 0},
        {"switched off: nothing", {disable, superDown, superUp, shortcutDown, shortcutUp}, 0, 0},
        {"switched off mid-hold: the latch stays, the up after the switch back stops",
         {superDown, disable, superUp, enable, superUp}, 1, 1},
        {"the shortcut down and up", {shortcutDown, shortcutUp}, 1, 1},
        {"no latch between the triggers: the shortcut's up stops a super-key recording",
         {superDown, shortcutUp, superUp}, 1, 1},
        {"a shortcut down while the super key records is ignored", {superDown, shortcutDown, superUp, shortcutUp}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so neither a held key nor a count carries over.
        HotkeyFixture f;
        for (Event event : c.events) {
            switch (event) {
            case superDown: f.rightSuper(true); break;
            case superUp: f.rightSuper(false); break;
            case shortcutDown: f.shortcut(true); break;
            case shortcutUp: f.shortcut(false); break;
            case disable: f.d.state().setHotkeyEnabled(false); break;
            case enable: f.d.state().setHotkeyEnabled(true); break;
            }
            // Settling after each event lets the next one meet a finished result; events that
            // overlap a running stop have their own test below.
            f.settle();
        }
        EXPECT_EQ(f.starts, c.starts);
        EXPECT_EQ(f.stops(), c.stops);
    }
}

TEST(HotkeyManager, WithoutARecordedShortcutOnlyTheSuperKeyWorks) {
    HotkeyFixture f(false);
    EXPECT_TRUE(f.grabber.grabbed.empty());
    f.shortcut(true);
    f.settle();
    EXPECT_EQ(f.starts, 0);
    f.rightSuper(true);
    f.settle();
    f.rightSuper(false);
    f.settle();
    EXPECT_EQ(f.starts, 1);
    EXPECT_EQ(f.stops(), 1);
}

TEST(HotkeyManager, EventsAreHandledInArrivalOrderWhileAStopIsAwaited) {
    HotkeyFixture f;
    // This provider gives no answer until the test does, which keeps the dictation processing
    // while the later events arrive.
    f.d.provider = f.d.held;
    f.rightSuper(true);
    f.settle();
    // Drops the sounds of the start, so the check below sees only what the refused press played.
    f.d.sounds->calls.clear();
    // Three events arrive before the first is handled: the release starts the stop, the
    // press after it is refused while that dictation processes, its release is ignored.
    f.rightSuper(false);
    f.rightSuper(true);
    f.rightSuper(false);
    // Not settle(), which would try to finish the dictation while its provider has not answered
    // yet.
    HotkeyFixture::drain();
    EXPECT_EQ(f.d.state().inputState().kind, InputState::processing);
    EXPECT_EQ(f.d.state().notice(), QStringLiteral("notice.still_processing"));
    EXPECT_EQ(f.d.played(), std::vector<SystemSound>{SystemSound::funk});
    // The refused press must not leave the key marked as held, or the next real press would look
    // like a repeat.
    EXPECT_FALSE(f.d.state().hotkeyManager()->isRightCommandDown());
    processEventsUntil([&] { return f.d.held->calls() == 1; });
    f.d.held->answer("first");
    f.d.finishDictation();
    EXPECT_EQ(f.d.state().inputState().kind, InputState::completed);
    EXPECT_EQ(f.starts, 1);
    EXPECT_EQ(f.stops(), 1);
    EXPECT_EQ(f.d.held->calls(), 1);
}

TEST(HotkeyManager, StopRemovesTheMonitorAndDisablesTheShortcut) {
    HotkeyFixture f;
    HotkeyManager& manager = *f.d.state().hotkeyManager();
    const QString name = QString::fromLatin1(HotkeyManager::kPushToTalk);
    EXPECT_TRUE(f.shortcuts.isRegistered(name));
    manager.stop();
    // The second call has to do nothing: the counter below stays at 1.
    manager.stop();
    EXPECT_EQ(*f.monitorStops, 1);
    EXPECT_FALSE(manager.hasMonitor());
    EXPECT_FALSE(f.shortcuts.isRegistered(name));
    EXPECT_TRUE(f.grabber.grabbed.empty());
    f.shortcut(true);
    f.settle();
    EXPECT_EQ(f.starts, 0);
}

TEST(HotkeyManager, AMonitorThePlatformDeclinesLeavesTheShortcutWorking) {
    DictationApp d;
    d.start();
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts(d.app.settings(), grabber);
    shortcuts.setShortcut(QString::fromLatin1(HotkeyManager::kPushToTalk), QKeySequence(kShortcut));
    auto monitor = std::make_unique<velory::test::FakeModifierKeyMonitor>();
    // Built by hand because the fixture's monitor always installs, and this one must refuse before
    // the manager is created.
    monitor->installs = false;
    d.state().setHotkeyManager(std::make_unique<HotkeyManager>(d.state(), std::move(monitor), shortcuts));
    EXPECT_FALSE(d.state().hotkeyManager()->hasMonitor());
    grabber.press(kShortcut, true);
    processEventsUntil([&] { return d.state().inputState().kind == InputState::recording; });
    // The service and the grabber are destroyed before d, so the manager that uses them is removed
    // first.
    d.state().setHotkeyManager(nullptr);
}

TEST(CurrentKeyboardLanguage, IsTheLayoutsLanguageWithoutRegion) {
    struct Case {
        std::optional<QString> layout;
        std::optional<std::string> expected;
    };
    // The region in parentheses has no effect on the result: "Portuguese (Brazil)" gives "pt". A
    // missing layout and an empty name both give no language instead of a default.
    for (const Case& c : {Case{QStringLiteral("Japanese"), "ja"}, Case{QStringLiteral("Portuguese (Brazil)"), "pt"},
                          Case{QStringLiteral("English (US)"), "en"}, Case{std::nullopt, std::nullopt},
                          Case{QString(), std::nullopt}}) {
        velory::test::FakeKeyboardLanguage keyboard;
        keyboard.layout = c.layout;
        EXPECT_EQ(currentKeyboardLanguage(keyboard), c.expected) << (c.layout ? c.layout->toStdString() : "none");
    }
}

}  // namespace
}  // namespace velory::app
