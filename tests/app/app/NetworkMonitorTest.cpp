/*
 * Checks how NetworkMonitor turns a platform's reachability updates into one connected flag, and
 * how the Qt backend feeds such updates. In the monitor tests a scripted reachability hands its
 * update handler to the test, which calls it and then runs the event loop so that the queued
 * updates reach the monitor. The Qt tests start the real backend, once with its plugins and once
 * in a child process without them.
 */
#include "velory/app/NetworkMonitor.h"

#include "tests/app/AppStateTesting.h"
#include "tests/app/DesktopTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "velory/platform/qt/QtNetworkReachability.h"
#include "tests/fixtures/TempDir.h"

#include <QNetworkInformation>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace velory::app {
namespace {

using velory::test::processEventsUntil;

// The thread is recorded inside the slot, so the test can compare it with the application's thread
// afterwards.
struct Notification {
    bool value;
    QThread* thread;
};

TEST(NetworkMonitor, EachChangeNotifiesOnceOnTheGuiThreadAndUnknownChangesNothing) {
    NetworkReachability::Handler update;
    NetworkMonitor monitor(std::make_unique<velory::test::ScriptedReachability>(&update));
    ASSERT_TRUE(update);
    EXPECT_TRUE(monitor.isConnected()) << "optimistic before the first update";
    std::vector<Notification> notifications;
    QObject::connect(&monitor, &NetworkMonitor::isConnectedChanged, &monitor,
                     [&](bool value) { notifications.push_back({value, QThread::currentThread()}); });

    // The platform's own thread delivers the path updates.
    const std::vector<Reachability> script{Reachability::online,       Reachability::disconnected,
                                           Reachability::disconnected, Reachability::unknown,
                                           Reachability::local,        Reachability::site,
                                           Reachability::unknown,      Reachability::disconnected,
                                           Reachability::online};
    // Joining before any event runs means all nine updates are handed over first. Starting from
    // connected, online changes nothing, disconnected gives false, its repeat and unknown give
    // nothing, local gives true, site and unknown nothing, disconnected false, online true: four
    // notifications.
    std::thread platform([&] {
        for (Reachability r : script) update(r);
    });
    platform.join();
    // The last update is the only one that turns it back on after the final off.
    processEventsUntil([&] { return notifications.size() == 4; });
    // One more pass, so that a surplus fifth notification would arrive and fail the size check.
    QCoreApplication::processEvents();

    // Has to stop the test on a mismatch, because the next lines index four elements.
    ASSERT_EQ(notifications.size(), 4u);
    const std::vector<bool> values{notifications[0].value, notifications[1].value, notifications[2].value,
                                   notifications[3].value};
    EXPECT_EQ(values, (std::vector<bool>{false, true, false, true}));
    for (const auto& n : notifications) EXPECT_EQ(n.thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(monitor.isConnected());
}

TEST(NetworkMonitor, WithoutABackendItStaysConnected) {
    NetworkReachability::Handler update;
    NetworkMonitor none(nullptr);
    NetworkMonitor unavailable(std::make_unique<velory::test::ScriptedReachability>(&update, false));
    // Gives anything queued during construction the chance to run before the flags are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(none.isConnected());
    EXPECT_TRUE(unavailable.isConnected());
}

TEST(NetworkMonitor, UpdatesQueuedWhenItIsDestroyedAreDropped) {
    NetworkReachability::Handler update;
    {
        NetworkMonitor monitor(std::make_unique<velory::test::ScriptedReachability>(&update));
        // No events run between this call and the end of the scope, so the update is still pending
        // when the monitor goes.
        update(Reachability::disconnected);
    }
    // A queued update that still ran would touch the freed monitor (AddressSanitizer).
    QCoreApplication::processEvents();
}

TEST(NetworkMonitor, AppStateKeepsOneOnTheServicesNetworkPath) {
    NetworkReachability::Handler update;
    test::TestApp app;
    // Has to be in place before start(), which builds the state that owns the monitor.
    app.services.makeNetworkReachability = [&] { return std::make_unique<velory::test::ScriptedReachability>(&update); };
    AppState& state = app.start();
    EXPECT_TRUE(state.networkMonitor().isConnected());
    ASSERT_TRUE(update);
    update(Reachability::disconnected);
    // The update arrives through the event loop, so the flag cannot be checked straight after the
    // call.
    processEventsUntil([&] { return !state.networkMonitor().isConnected(); });
    app.stop();
}

// Qt's network information plugins are part of the desktop's Qt (the glib one needs no
// daemon), so a backend loads here.
TEST(QtNetworkReachability, StartsOnQtsBackendAndReportsTheCurrentStatusFirst) {
    qt::QtNetworkReachability reachability;
    std::vector<Reachability> seen;
    ASSERT_TRUE(reachability.start([&](Reachability r) { seen.push_back(r); }))
        << "no reachability backend among " << QNetworkInformation::availableBackends().join(u',').toStdString();
    const QNetworkInformation* info = QNetworkInformation::instance();
    ASSERT_NE(info, nullptr);
    const std::map<QNetworkInformation::Reachability, Reachability> expected{
        {QNetworkInformation::Reachability::Unknown, Reachability::unknown},
        {QNetworkInformation::Reachability::Disconnected, Reachability::disconnected},
        {QNetworkInformation::Reachability::Local, Reachability::local},
        {QNetworkInformation::Reachability::Site, Reachability::site},
        {QNetworkInformation::Reachability::Online, Reachability::online}};
    // No events are processed after start(), so the status must have been reported before it
    // returned. One element also rules out a repeated report.
    EXPECT_EQ(seen, std::vector<Reachability>{expected.at(info->reachability())}) << "the current status, once";
}

// A Qt without any network information plugin: the start says so and reports nothing. Run in
// a process of its own, whose Qt has not loaded a backend yet and finds no plugins.
TEST(QtNetworkReachability, WithoutABackendItReportsNothing) {
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // the child does not inherit a backend loaded by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    velory::test::TempDir noPlugins;
    // The exit code carries the whole verdict: 0 only if start() returned false, the handler was
    // not called and Qt has no instance. _Exit ends the child without running destructors or exit
    // handlers.
    EXPECT_EXIT(
        {
            QCoreApplication::setLibraryPaths({QString::fromStdString(noPlugins.path().string())});
            qt::QtNetworkReachability reachability;
            bool reported = false;
            const bool started = reachability.start([&](Reachability) { reported = true; });
            std::_Exit(!started && !reported && QNetworkInformation::instance() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velory::app
