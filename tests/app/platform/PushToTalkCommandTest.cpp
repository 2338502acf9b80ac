// ctest-qt-platform: offscreen
// Push-to-talk from a command (`velory --push-to-talk press|release`, bound to a key by a
// compositor without global shortcuts for applications): the command's call over a private
// session bus, the running instance's service and its key monitor under the real hotkey
// manager, so that a press and a release start and stop a real dictation as the key does.
#include "velory/platform/dbus/PushToTalkCommand.h"

#include "tests/app/DictationTesting.h"
#include "tests/fixtures/GlobalShortcutsPortal.h"
#include "tests/fixtures/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

namespace velory::app {
namespace {

using test::DictationApp;
using test::processEventsUntil;
using velory::test::PrivateBus;
using namespace std::chrono_literals;

struct Forwarded {
    int status;
    QString errors;
};

// The command as its own process runs it: a blocking call on a connection of its own, here
// on another thread while this one serves the instance.
Forwarded forward(QDBusConnection bus, const QString& action) {
    Forwarded result{-1, {}};
    bool done = false;
    std::thread command([&] {
        QTextStream errors(&result.errors);
        result.status = forwardPushToTalk(action, bus, errors);
        QMetaObject::invokeMethod(qApp, [&] { done = true; }, Qt::QueuedConnection);
    });
    processEventsUntil([&] { return done; }, "the command's end");
    command.join();
    return result;
}

TEST(PushToTalkCommand, PressAndReleaseStartAndStopADictationThroughTheHotkeyManager) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    PushToTalkCommandService service;
    ASSERT_TRUE(service.registerOn(bus.connect(QStringLiteral("instance"))));
    DictationApp d;
    d.start();
    int starts = 0;
    QObject::connect(&d.state(), &AppState::inputStateChanged, &d.state(), [&] {
        if (d.state().inputState().kind == InputState::recording) ++starts;
    });
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts(d.app.settings(), grabber);
    d.state().setHotkeyManager(
        std::make_unique<HotkeyManager>(d.state(), std::make_unique<CommandKeyMonitor>(service), shortcuts));
    ASSERT_TRUE(d.state().hotkeyManager()->hasMonitor());
    QDBusConnection command = bus.connect(QStringLiteral("command"));

    EXPECT_EQ(forward(command, QStringLiteral("press")).status, 0);
    processEventsUntil([&] { return d.state().inputState().kind == InputState::recording; }, "the recording");
    // The key's own latch: the press holds it as the right Super key would.
    EXPECT_TRUE(d.state().hotkeyManager()->isRightCommandDown());
    // A compositor repeating the binding while the key is held starts nothing more.
    EXPECT_EQ(forward(command, QStringLiteral("press")).status, 0);
    const QString clipboardBefore = QGuiApplication::clipboard()->text();
    d.deliver(velory::test::tone(1.0));
    d.hold(1s);
    EXPECT_EQ(forward(command, QStringLiteral("release")).status, 0);
    processEventsUntil([&] { return d.state().isTranscribing() || !d.lines("Latency").empty(); }, "the release");
    d.finishDictation(clipboardBefore);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(d.lines("Latency").size(), 1U);
    EXPECT_FALSE(d.state().hotkeyManager()->isRightCommandDown());
    d.state().setHotkeyManager(nullptr);
}

TEST(PushToTalkCommand, SaysWhyItReachedNothing) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection command = bus.connect(QStringLiteral("command"));
    struct Case {
        const char* name;
        QDBusConnection bus;
        QString action;
        int status;
        const char* says;
    };
    const std::vector<Case> cases{
        {"no instance on the bus", command, QStringLiteral("press"), 1, "velory is not running in this session"},
        {"no session bus", QDBusConnection(QStringLiteral("never-connected")), QStringLiteral("release"), 1,
         "no session bus"},
        {"an unknown action", command, QStringLiteral("hold"), 2, "takes press or release"},
        {"no action", command, QString(), 2, "takes press or release"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Forwarded result = forward(c.bus, c.action);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.errors.contains(QString::fromLatin1(c.says))) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.endsWith(QLatin1Char('\n'))) << result.errors.toStdString();
    }
}

TEST(PushToTalkCommand, ASecondInstanceLeavesTheNameToTheFirst) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    PushToTalkCommandService first;
    PushToTalkCommandService second;
    ASSERT_TRUE(first.registerOn(bus.connect(QStringLiteral("first"))));
    EXPECT_FALSE(second.registerOn(bus.connect(QStringLiteral("second"))));
    EXPECT_FALSE(second.registerOn(QDBusConnection(QStringLiteral("never-connected"))));
    // The second one's monitor declines: the hotkey manager then goes on without it.
    CommandKeyMonitor unreachable(second);
    EXPECT_FALSE(unreachable.start([](bool) {}));

    std::vector<bool> firstEvents;
    CommandKeyMonitor monitor(first);
    ASSERT_TRUE(monitor.start([&](bool down) { firstEvents.push_back(down); }));
    const QDBusConnection command = bus.connect(QStringLiteral("command"));
    EXPECT_EQ(forward(command, QStringLiteral("press")).status, 0);
    EXPECT_EQ(forward(command, QStringLiteral("release")).status, 0);
    processEventsUntil([&] { return firstEvents.size() == 2; }, "both events");
    EXPECT_EQ(firstEvents, (std::vector<bool>{true, false}));
    // Stopped: the calls are still answered (the instance runs) but reach no handler.
    monitor.stop();
    EXPECT_EQ(forward(command, QStringLiteral("press")).status, 0);
    EXPECT_EQ(firstEvents.size(), 2U);
}

TEST(PushToTalkCommand, AJointMonitorStartsWhenOneOfItsMonitorsDoes) {
    for (bool x11Installs : {true, false}) {
        SCOPED_TRACE(x11Installs);
        auto declining = std::make_unique<velory::test::FakeModifierKeyMonitor>();
        declining->installs = false;
        auto key = std::make_unique<velory::test::FakeModifierKeyMonitor>();
        key->installs = x11Installs;
        velory::test::FakeModifierKeyMonitor* keyMonitor = key.get();
        const std::shared_ptr<int> stops = key->stops;
        std::vector<std::unique_ptr<ModifierKeyMonitor>> monitors;
        monitors.push_back(std::move(declining));
        monitors.push_back(std::move(key));
        std::vector<bool> events;
        {
            JointModifierKeyMonitor joint(std::move(monitors));
            EXPECT_EQ(joint.start([&](bool down) { events.push_back(down); }), x11Installs);
            keyMonitor->press(true);
        }
        EXPECT_EQ(events, x11Installs ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_GE(*stops, 1);
    }
}

TEST(PushToTalkCommand, IsFoundAmongTheArguments) {
    struct Case {
        std::vector<const char*> arguments;
        std::optional<QString> action;
    };
    for (const Case& c : {
             Case{{"velory"}, std::nullopt},
             Case{{"velory", "--push-to-talk", "press"}, QStringLiteral("press")},
             Case{{"velory", "--push-to-talk=release"}, QStringLiteral("release")},
             Case{{"velory", "-platform", "offscreen", "--push-to-talk", "release"}, QStringLiteral("release")},
             Case{{"velory", "--push-to-talk"}, QString()},
         }) {
        std::vector<char*> argv;
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        EXPECT_EQ(pushToTalkCommand(static_cast<int>(argv.size()), argv.data()), c.action) << c.arguments.size();
    }
}

}  // namespace
}  // namespace velory::app
