// ctest-labels: ui integration
// ctest-resource-lock: x11-input
// The tray shell on the test session's X server with trayer as the tray host: the real icon
// is embedded, a click opens the popover under it and a second click closes it; and the
// built program, started with fresh settings, brings up the setup window after its check.
#include "velory/AppDelegate.h"

#include "tests/app/SecretServiceTesting.h"
#include "tests/fixtures/AppBinary.h"
#include "tests/fixtures/TempDir.h"
#include "tests/ui/ShellTesting.h"

#include <QProcess>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velory::app {
namespace {

using test::TestShell;

void clickAt(QPoint point) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}),
              0);
}

TEST(TrayShell, ClickOnTheTrayIconOpensThePopoverUnderItAndASecondClickClosesIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-session";
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "trayer runs in the test session";
    TestShell shell;
    AppDelegate& delegate = shell.start();
    QSystemTrayIcon* icon = delegate.statusItem();
    // Embedded: trayer (aligned right) has moved it off the origin where it is made.
    test::processEventsUntil([&] { return !icon->geometry().isEmpty() && icon->geometry().x() > 0; });
    const QRect geometry = icon->geometry();

    clickAt(geometry.center());
    test::processEventsUntil([&] { return delegate.popover() && delegate.popover()->isShown(); });
    Popover* popover = delegate.popover();
    EXPECT_GE(popover->geometry().top(), geometry.bottom()) << "trayer sits at the top: the popover opens below";
    EXPECT_LE(std::abs(popover->geometry().center().x() - geometry.center().x()), 1 + popover->width() / 2);
    EXPECT_EQ(popover->width(), 280);

    clickAt(geometry.center());
    test::processEventsUntil([&] { return !popover->isShown(); });
    TestShell::settle();
    EXPECT_EQ(delegate.popover(), popover) << "the closing click opens no new popover";
    EXPECT_FALSE(delegate.popover()->isShown());
}

std::string windowTree() {
    std::string out;
    FILE* pipe = ::popen("xwininfo -root -tree 2>/dev/null", "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

TEST(TrayShell, FirstLaunchOfTheProgramOpensTheSetupWindow) {
    // The program reads the service key from whichever keyring answers on the bus.
    VELORY_REQUIRE_PRIVATE_SECRET_SERVICE();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-session";
    velory::test::TempDir home;
    const std::string config = (home.path() / "config").string();
    const std::string data = (home.path() / "data").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("LANGUAGE", "en", 1);
        ::execl(velory::test::appBinary(), velory::test::appBinary(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls until the window shows or the program ends; the limit only ends a hung test.
    bool found = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!found && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        found = windowTree().find("\"velory Setup\"") != std::string::npos;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "velory exited with " << status;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(found) << windowTree();
}

}  // namespace
}  // namespace velory::app
