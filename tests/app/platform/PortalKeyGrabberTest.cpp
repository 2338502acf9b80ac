// ctest-qt-platform: offscreen
// Push-to-talk in a Wayland session through the desktop portal's GlobalShortcuts interface:
// the session's kind from its environment, the portal's offer read from the bus, and the
// key grabber over the portal, against a portal service of our own on a private bus
// (GlobalShortcutsPortal). The grabber sits under the real shortcut service and hotkey
// manager, so a press and a release of the bound shortcut start and stop a real dictation.
#include "velory/platform/DesktopSession.h"
#include "velory/platform/portal/PortalKeyGrabber.h"

#include "tests/app/DictationTesting.h"
#include "tests/fixtures/GlobalShortcutsPortal.h"
#include "tests/fixtures/TestSignals.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace velory::app {
namespace {

using portal::PortalKeyGrabber;
using test::DictationApp;
using test::processEventsUntil;
using velory::test::GlobalShortcutsPortal;
using velory::test::PrivateBus;
using namespace std::chrono_literals;

// The same shortcut goes by two names here. kPushToTalk is the name the shortcut service and the
// hotkey manager take, while kId is the one that crosses the bus in binds and presses.
const QString kPushToTalk = QString::fromLatin1(HotkeyManager::kPushToTalk);
const QString kId = QString::fromLatin1(PortalKeyGrabber::kShortcutId);
// Ctrl+Alt+D, which the grabber has to write as "CTRL+ALT+d" for the portal. The tests compare
// against that text, so the two change together.
const QKeyCombination kPortalShortcut(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D);

// Each case brings its own set of variables. A Wayland sign outweighs DISPLAY, and hasXWayland is
// expected only where both are there: WAYLAND_DISPLAY=wayland-0 with DISPLAY=:0 gives true,
// DISPLAY=:0 alone is x11 and gives false.
TEST(DesktopSession, TheKindComesFromTheEnvironment) {
    using Kind = DesktopSession::Kind;
    struct Case {
        const char* name;
        std::map<std::string, QString> environment;
        Kind kind;
        bool hasXWayland;
    };
    const std::vector<Case> cases{
        {"an X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, Kind::x11, false},
        {"an X server without a session type", {{"DISPLAY", ":1"}}, Kind::x11, false},
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, Kind::wayland, true},
        {"Wayland without X", {{"WAYLAND_DISPLAY", "wayland-1"}}, Kind::wayland, false},
        {"a Wayland session whose socket was not passed on",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, Kind::wayland, true},
        {"an empty WAYLAND_DISPLAY is none", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, Kind::x11, false},
        {"nothing: a headless run", {}, Kind::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is passed in as a lookup function. A variable missing from the map comes
        // back as a null string, one set to "" as an empty string, and the table expects both to
        // count as not set.
        const DesktopSession session = DesktopSession::fromEnvironment([&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? QString() : found->second;
        });
        EXPECT_EQ(session.kind, c.kind);
        EXPECT_EQ(session.hasXWayland, c.hasXWayland);
        // The environment says nothing about the portal, so the version must still be unset here.
        // Only a question on the bus fills it in.
        EXPECT_FALSE(session.globalShortcutsVersion);
    }
}

TEST(DesktopSession, ReadsTheVersionOfTheGlobalShortcutsThePortalOffers) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    const QString service = QString::fromLatin1(DesktopSession::kPortalService);
    // The probe blocks, as at the application's start; the portal answers from this thread.
    const auto probe = [&] {
        // The blocking call runs on a second thread because this one has to keep turning its event
        // loop: the portal lives here, and a call blocking this thread would wait for an answer it
        // could not give. The queued lambda sets `done` on this thread, so the flag needs no lock,
        // and join() comes before `read` is used.
        std::optional<unsigned> read;
        bool done = false;
        std::thread caller([&] {
            read = DesktopSession::globalShortcutsVersionOn(client, service);
            QMetaObject::invokeMethod(qApp, [&] { done = true; }, Qt::QueuedConnection);
        });
        processEventsUntil([&] { return done; }, "the version's answer");
        caller.join();
        return read;
    };
    // No portal on the bus at all.
    EXPECT_EQ(probe(), std::nullopt);
    // The portal is built anew in each turn and goes at the turn's end, which frees its name on
    // the bus for the next version. Version 0 must read as no offer at all, the same as the empty
    // bus above.
    for (unsigned version : {0U, 1U, 2U}) {
        SCOPED_TRACE(version);
        GlobalShortcutsPortal portal(bus, version);
        ASSERT_TRUE(portal.isRegistered());
        const std::optional<unsigned> read = probe();
        EXPECT_EQ(read, version == 0 ? std::nullopt : std::optional<unsigned>(version));
        // Only the version is set on this session, so the check is on the threshold alone: no
        // version and 1 give false, 2 gives true.
        DesktopSession session;
        session.globalShortcutsVersion = read;
        EXPECT_EQ(session.canConfigureShortcuts(), version >= 2);
    }
}

// Both detections share one portal whose list of calls only grows. The X11 run therefore has to
// come first: its check for an empty list would fail after the Wayland run has registered.
TEST(DesktopSession, AWaylandSessionTellsThePortalItsIdFirstAndX11AsksNothing) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    GlobalShortcutsPortal portal(bus, 2);
    ASSERT_TRUE(portal.isRegistered());
    // The environment is taken by value and read from the second thread by reference. The join()
    // before the return keeps it, `session` and `done` alive for as long as that thread uses them.
    const auto detect = [&](std::map<std::string, QString> environment) {
        DesktopSession session;
        bool done = false;
        std::thread caller([&] {
            session = DesktopSession::detect(
                [&](const char* name) {
                    const auto found = environment.find(name);
                    return found == environment.end() ? QString() : found->second;
                },
                QStringLiteral("org.example.velory"), client, QString::fromLatin1(DesktopSession::kPortalService));
            QMetaObject::invokeMethod(qApp, [&] { done = true; }, Qt::QueuedConnection);
        });
        processEventsUntil([&] { return done; }, "the session's detection");
        caller.join();
        return session;
    };

    const DesktopSession x11 = detect({{"DISPLAY", ":0"}});
    EXPECT_EQ(x11.kind, DesktopSession::Kind::x11);
    EXPECT_EQ(x11.globalShortcutsVersion, std::nullopt);
    EXPECT_TRUE(portal.calls.empty());

    const DesktopSession wayland = detect({{"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_TRUE(wayland.isWayland());
    EXPECT_EQ(wayland.globalShortcutsVersion, std::optional<unsigned>(2));
    EXPECT_TRUE(wayland.canConfigureShortcuts());
    EXPECT_EQ(portal.registeredIds, std::vector<QString>{QStringLiteral("org.example.velory")});
    ASSERT_FALSE(portal.calls.empty());
    // The front of the list is checked, not just its contents, because the order is the rule: the
    // portal has to know the application's id before the other calls it records.
    EXPECT_EQ(portal.calls.front(), QStringLiteral("Register"));
}

// Modifiers come out in a fixed order whatever order they are given in: Meta with Shift and Space
// gives "SHIFT+LOGO+space". Letters are in lower case and other keys go by their keysym names,
// such as Page_Down and comma. A key without a name gives an empty text for the whole chord, not
// the modifiers alone.
TEST(PortalKeyGrabber, WritesCombinationsAsXdgShortcutTriggers) {
    struct Case {
        QKeyCombination combination;
        const char* trigger;
    };
    for (const Case& c : {
             Case{kPortalShortcut, "CTRL+ALT+d"},
             Case{QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Space), "SHIFT+LOGO+space"},
             Case{QKeyCombination(Qt::NoModifier, Qt::Key_F9), "F9"},
             Case{QKeyCombination(Qt::ControlModifier, Qt::Key_7), "CTRL+7"},
             Case{QKeyCombination(Qt::AltModifier, Qt::Key_PageDown), "ALT+Page_Down"},
             Case{QKeyCombination(Qt::ControlModifier, Qt::Key_Comma), "CTRL+comma"},
             // No name for it: the desktop chooses the trigger with the user.
             Case{QKeyCombination(Qt::ControlModifier, Qt::Key_Eacute), ""},
         }) {
        EXPECT_EQ(PortalKeyGrabber::triggerText(c.combination), QString::fromLatin1(c.trigger))
            << QKeySequence(c.combination).toString().toStdString();
    }
}

// The portal, the grabber on a connection of the application's own, and the real shortcut
// service and hotkey manager over a real dictation.
class PortalRig {
public:
    // The portal offers the same version as the grabber is told, so both sides agree on whether
    // there is a configuration page. `starts` goes up on each state change that finds the input
    // recording.
    explicit PortalRig(unsigned version = 1)
        : portal(bus, version),
          grabber(bus.connect(QStringLiteral("application")), QStringLiteral("Push to talk"), version) {
        d.start();
        QObject::connect(&d.state(), &AppState::inputStateChanged, &d.state(), [this] {
            if (d.state().inputState().kind == InputState::recording) ++starts;
        });
    }
    // Members are destroyed in reverse order, so `shortcuts` goes before `d`. The hotkey manager
    // is owned by the state inside `d` but works with `shortcuts`, so it has to be taken out first
    // or it would outlive the service.
    ~PortalRig() { d.state().setHotkeyManager(nullptr); }

    // Kept out of the constructor so that a test can first set the shortcut and tell the portal
    // how to answer. The tests below set the shortcut before they call this.
    void startHotkeys() {
        d.state().setHotkeyManager(std::make_unique<HotkeyManager>(
            d.state(), std::make_unique<velory::test::FakeModifierKeyMonitor>(), shortcuts));
    }
    // This sees only that the request has reached the portal; the grabber may not have its answer
    // yet, which is what waitForBound() waits for. The count is a lower bound, so tests that care
    // about extra binds check the exact size afterwards.
    void waitForBinds(std::size_t count) {
        processEventsUntil([&] { return portal.binds.size() >= count; }, "the portal's BindShortcuts");
    }
    void waitForBound() {
        processEventsUntil([&] { return grabber.isBound(); }, "the bound shortcut's Response");
    }
    int stops() { return static_cast<int>(d.lines("Latency").size()); }

    // The order of these members matters: the portal and the grabber connect through `bus`, and
    // `shortcuts` is built from both `d` and `grabber`.
    PrivateBus bus;
    GlobalShortcutsPortal portal;
    PortalKeyGrabber grabber;
    DictationApp d;
    GlobalShortcutService shortcuts{d.app.settings(), grabber};
    int starts = 0;
};

TEST(PortalKeyGrabber, TheBoundShortcutStartsAndStopsADictation) {
    PortalRig rig;
    ASSERT_TRUE(rig.portal.isRegistered());
    rig.shortcuts.setShortcut(kPushToTalk, QKeySequence(kPortalShortcut));
    rig.startHotkeys();
    rig.waitForBinds(1);
    rig.waitForBound();
    ASSERT_EQ(rig.portal.binds.size(), 1U);
    EXPECT_EQ(rig.portal.sessionsCreated, 1);
    EXPECT_EQ(rig.portal.binds[0].id, kId);
    EXPECT_EQ(rig.portal.binds[0].description, QStringLiteral("Push to talk"));
    EXPECT_EQ(rig.portal.binds[0].preferredTrigger, QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(rig.grabber.triggerDescription(), QStringLiteral("CTRL+ALT+d"));
    EXPECT_TRUE(rig.shortcuts.isRegistered(kPushToTalk));

    rig.portal.press(kId, true);
    processEventsUntil([&] { return rig.d.state().inputState().kind == InputState::recording; }, "the recording");
    const QString clipboardBefore = QGuiApplication::clipboard()->text();
    rig.d.deliver(velory::test::tone(1.0));
    rig.d.hold(1s);
    rig.portal.press(kId, false);
    // Two conditions, because the transcription may already be over when the loop looks.
    // isTranscribing() is then false again, and the finished dictation shows in stops() instead.
    processEventsUntil([&] { return rig.d.state().isTranscribing() || rig.stops() == 1; }, "the release");
    rig.d.finishDictation(clipboardBefore);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.stops(), 1);

    // Another application's id on the same portal starts nothing.
    rig.portal.press(QStringLiteral("someone-else"), true);
    rig.portal.press(kId, true);
    processEventsUntil([&] { return rig.d.state().inputState().kind == InputState::recording; }, "the second recording");
    EXPECT_EQ(rig.starts, 2);
}

TEST(PortalKeyGrabber, ARecordedShortcutIsBoundInANewSessionAndTheTrialGrabIsNeverSent) {
    PortalRig rig;
    rig.shortcuts.setShortcut(kPushToTalk, QKeySequence(kPortalShortcut));
    rig.startHotkeys();
    rig.waitForBound();
    const QString firstSession = rig.portal.binds.at(0).session;

    // The recorder's path: the registration is withdrawn while it records, the new chord is
    // tried and stored, and the service registers it again, all on one turn.
    const QKeyCombination next(Qt::MetaModifier, Qt::Key_F5);
    rig.shortcuts.beginRecording(kPushToTalk);
    // The trial has to report success without a request to the desktop. The exact count of two
    // binds below shows this: one for the first shortcut and one for the recorded one, with none
    // for the trial.
    EXPECT_EQ(rig.shortcuts.record(kPushToTalk, next), KeyGrabber::GrabResult::grabbed);
    rig.waitForBinds(2);
    processEventsUntil([&] { return rig.grabber.triggerDescription() == QStringLiteral("LOGO+F5"); }, "the new trigger");
    ASSERT_EQ(rig.portal.binds.size(), 2U);
    EXPECT_EQ(rig.portal.binds[1].preferredTrigger, QStringLiteral("LOGO+F5"));
    EXPECT_NE(rig.portal.binds[1].session, firstSession);
    EXPECT_EQ(rig.portal.closedSessions, std::vector<QString>{firstSession});

    // Clearing the shortcut closes the session and leaves nothing bound.
    rig.shortcuts.clearShortcut(kPushToTalk);
    // Two in all: the first session, closed when the new chord was bound, and the second, closed
    // now.
    processEventsUntil([&] { return rig.portal.closedSessions.size() == 2; }, "the session's Close");
    EXPECT_FALSE(rig.grabber.isBound());
    EXPECT_TRUE(rig.grabber.triggerDescription().isEmpty());
}

TEST(PortalKeyGrabber, FollowsTheTriggerTheDesktopAssigns) {
    PortalRig rig(2);
    // Set before the hotkeys start, so that it answers the first bind. The grabber asks for
    // CTRL+ALT+d and must then report Meta+Space, the trigger the desktop chose and not the one it
    // preferred.
    rig.portal.assignTrigger(QStringLiteral("Meta+Space"));
    rig.shortcuts.setShortcut(kPushToTalk, QKeySequence(kPortalShortcut));
    rig.startHotkeys();
    rig.waitForBound();
    EXPECT_EQ(rig.grabber.triggerDescription(), QStringLiteral("Meta+Space"));

    // Changed by the user in the desktop's settings: the desktop says so by itself...
    QSignalSpy changed(&rig.grabber, &DesktopShortcuts::changed);
    rig.portal.changeTrigger(QStringLiteral("Ctrl+F12"));
    processEventsUntil([&] { return !changed.isEmpty(); }, "ShortcutsChanged");
    EXPECT_EQ(rig.grabber.triggerDescription(), QStringLiteral("Ctrl+F12"));
    // ...and answers when asked.
    rig.portal.assignTrigger(QStringLiteral("unused"));
    // A refresh has to list what is bound, not bind it again, so the trigger the user changed to
    // stays in place.
    rig.grabber.refresh();
    processEventsUntil([&] { return rig.portal.lists == 1; }, "ListShortcuts");
    EXPECT_EQ(rig.grabber.triggerDescription(), QStringLiteral("Ctrl+F12"));

    // Version 2 has the desktop's own page for it.
    ASSERT_TRUE(rig.grabber.canConfigure());
    rig.grabber.configure();
    processEventsUntil([&] { return rig.portal.configures == 1; }, "ConfigureShortcuts");
}

TEST(PortalKeyGrabber, VersionOneHasNoConfigurationPage) {
    PortalRig rig(1);
    rig.shortcuts.setShortcut(kPushToTalk, QKeySequence(kPortalShortcut));
    rig.startHotkeys();
    rig.waitForBound();
    EXPECT_FALSE(rig.grabber.canConfigure());
    rig.grabber.configure();
    rig.grabber.refresh();  // a call after it on the same bus, answered in order
    processEventsUntil([&] { return rig.portal.lists == 1; }, "ListShortcuts");
    EXPECT_EQ(rig.portal.configures, 0);
}

TEST(PortalKeyGrabber, ADeclinedBindIsNotAskedAgainUntilANewShortcutIsRecorded) {
    PortalRig rig;
    rig.portal.declineNextBind();
    rig.shortcuts.setShortcut(kPushToTalk, QKeySequence(kPortalShortcut));
    rig.startHotkeys();
    processEventsUntil([&] { return rig.grabber.wasDeclined(); }, "the declined bind");
    EXPECT_FALSE(rig.grabber.isBound());
    rig.portal.press(kId, true);  // a portal that sent it anyway: nothing is bound
    // Turns go by (a settings window shown again, the shortcut service updating) without a
    // new request to the desktop.
    rig.shortcuts.endRecording(kPushToTalk);
    rig.grabber.refresh();
    HotkeyManager* manager = rig.d.state().hotkeyManager();
    ASSERT_NE(manager, nullptr);
    // The flag is set by an event posted behind those the calls above have queued on this thread,
    // so their deferred work has had its turn before the binds are counted.
    bool reached = false;
    QMetaObject::invokeMethod(qApp, [&] { reached = true; }, Qt::QueuedConnection);
    processEventsUntil([&] { return reached; });
    EXPECT_EQ(rig.portal.binds.size(), 1U);
    EXPECT_EQ(rig.starts, 0);

    // The same chord as the declined one is recorded on purpose: it is the act of recording that
    // allows a new request, not a different shortcut. The portal then has two binds, the declined
    // one and this one.
    rig.shortcuts.beginRecording(kPushToTalk);
    rig.shortcuts.record(kPushToTalk, kPortalShortcut);
    rig.waitForBound();
    EXPECT_EQ(rig.portal.binds.size(), 2U);
    EXPECT_FALSE(rig.grabber.wasDeclined());
}

}  // namespace
}  // namespace velory::app
