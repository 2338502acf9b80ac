#include "velory/NetworkMonitor.h"

#include "tests/app/AppStateTesting.h"
#include "tests/app/DesktopTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "velory/platform/qt/QtNetworkReachability.h"

#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velory::app {
namespace {

using velory::test::processEventsUntil;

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
    std::thread platform([&] {
        for (Reachability r : script) update(r);
    });
    platform.join();
    // The last update is the only one that turns it back on after the final off.
    processEventsUntil([&] { return notifications.size() == 4; });
    QCoreApplication::processEvents();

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
    QCoreApplication::processEvents();
    EXPECT_TRUE(none.isConnected());
    EXPECT_TRUE(unavailable.isConnected());
}

TEST(NetworkMonitor, UpdatesQueuedWhenItIsDestroyedAreDropped) {
    NetworkReachability::Handler update;
    {
        NetworkMonitor monitor(std::make_unique<velory::test::ScriptedReachability>(&update));
        update(Reachability::disconnected);
    }
    // A queued update that still ran would touch the freed monitor (AddressSanitizer).
    QCoreApplication::processEvents();
}

TEST(NetworkMonitor, AppStateKeepsOneOnTheServicesNetworkPath) {
    NetworkReachability::Handler update;
    test::TestApp app;
    app.services.makeNetworkReachability = [&] { return std::make_unique<velory::test::ScriptedReachability>(&update); };
    AppState& state = app.start();
    EXPECT_TRUE(state.networkMonitor().isConnected());
    ASSERT_TRUE(update);
    update(Reachability::disconnected);
    processEventsUntil([&] { return !state.networkMonitor().isConnected(); });
    app.stop();
}

TEST(QtNetworkReachability, StartsWhereQtHasABackendAndStaysQuietOtherwise) {
    qt::QtNetworkReachability reachability;
    std::vector<Reachability> seen;
    const bool started = reachability.start([&](Reachability r) { seen.push_back(r); });
    if (started)
        EXPECT_FALSE(seen.empty()) << "the current status comes first";
    else
        EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace velory::app
