#include "velory/StatusItem.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(StatusItem, ShowsAnIconInTheTray) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test session runs a tray host";
    StatusItem item;
    item.show();
    EXPECT_TRUE(item.trayIcon()->isVisible());
    EXPECT_FALSE(item.trayIcon()->icon().isNull()) << "the icon resource is linked in";
    EXPECT_EQ(item.trayIcon()->contextMenu(), item.menu());
}

TEST(StatusItem, QuitFromTheMenuEndsTheEventLoop) {
    StatusItem item;
    QObject::connect(&item, &StatusItem::quitRequested, qApp, &QApplication::quit);
    ASSERT_TRUE(item.menu()->actions().contains(item.quitAction()));
    bool timedOut = false;
    QTimer::singleShot(0, &item, [&] { item.quitAction()->trigger(); });
    // Only ends a hung test: the quit comes from the first pass of the event loop.
    QTimer::singleShot(120'000, &item, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

}  // namespace
}  // namespace velory::app
