// ctest-labels: integration
// ctest-resource-lock: x11-input
// The right-super monitor on the test session's Xvfb, with xdotool as the keyboard. Each
// case ends on a key event it waits for: raw events arrive in the order the keys moved, so
// once a later Super_R has arrived, nothing of the keys before it is still on its way.
#include "velory/platform/x11/X11ModifierKeyMonitor.h"

#include "tests/app/DesktopTesting.h"

#include <gtest/gtest.h>

#include <vector>

namespace velory::app::x11 {
namespace {

using test::processEventsUntil;
using test::xdotool;

class X11ModifierKeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(monitor_.start([this](bool down) { events_.push_back(down); }));
    }
    void waitForEvents(std::size_t count) {
        processEventsUntil([&] { return events_.size() >= count; });
    }

    X11ModifierKeyMonitor monitor_;
    std::vector<bool> events_;
};

TEST_F(X11ModifierKeyMonitorTest, RightSuperDownThenUpGivesOneOfEach) {
    xdotool({QStringLiteral("keydown"), QStringLiteral("Super_R")});
    waitForEvents(1);
    EXPECT_EQ(events_, std::vector<bool>{true});
    xdotool({QStringLiteral("keyup"), QStringLiteral("Super_R")});
    waitForEvents(2);
    EXPECT_EQ(events_, (std::vector<bool>{true, false}));
}

TEST_F(X11ModifierKeyMonitorTest, OtherKeysGiveNothing) {
    for (const char* key : {"Super_L", "shift", "Control_L", "a", "Return"})
        xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
    // Left super held while the right one goes down and up: only the right one counts.
    xdotool({QStringLiteral("keydown"), QStringLiteral("Super_L")});
    xdotool({QStringLiteral("key"), QStringLiteral("Super_R")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("Super_L")});
    xdotool({QStringLiteral("key"), QStringLiteral("Super_R")});
    waitForEvents(4);
    EXPECT_EQ(events_, (std::vector<bool>{true, false, true, false}));
}

TEST_F(X11ModifierKeyMonitorTest, TheFocusedWindowStillGetsTheKey) {
    test::PasteTarget target;
    xdotool({QStringLiteral("key"), QStringLiteral("Super_R")});
    waitForEvents(2);
    // Qt names either super key Meta on X11.
    EXPECT_EQ(target.waitFor(QStringLiteral("other")), QString::number(Qt::Key_Meta, 16));
}

TEST_F(X11ModifierKeyMonitorTest, StopEndsTheEvents) {
    monitor_.stop();
    monitor_.stop();
    X11ModifierKeyMonitor sentinel;
    std::vector<bool> sentinelEvents;
    ASSERT_TRUE(sentinel.start([&](bool down) { sentinelEvents.push_back(down); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Super_R")});
    processEventsUntil([&] { return sentinelEvents.size() == 2; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace velory::app::x11
