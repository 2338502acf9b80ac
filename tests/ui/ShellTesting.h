// Shared set-up of the tray shell's tests: an AppDelegate over simulated services (a
// ManualClock, in-memory settings, fresh folders), the fakes of the desktop ports, a real
// GlobalShortcutService over a fake grabber, a real WindowManager, and an updater that
// counts its checks. What the start-up hooks were asked is recorded in order.
#pragma once

#include "velory/AppDelegate.h"
#include "velory/app/AppState.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/tray/Popover.h"
#include "velory/app/WindowManager.h"
#include "velory/platform/Updater.h"

#include "tests/app/AppStateTesting.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/fakes/app/FakeDesktop.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace velory::app::test {

class CountingUpdater final : public Updater {
public:
    explicit CountingUpdater(int* checks) : checks_(checks) {}
    void checkForUpdates() override { ++*checks_; }

private:
    int* checks_;
};

class TestShell {
public:
    TestShell() {
        app.services.desktop.microphonePermission = microphone;
        app.services.makeNetworkReachability = [this] {
            return std::make_unique<velory::test::ScriptedReachability>(&reachability);
        };
    }
    ~TestShell() { stop(); }

    AppDelegate& start() {
        AppDelegate::Shell shell{windows, trust, shortcuts,
                                 [this] {
                                     events.push_back("hotkeyManager");
                                     auto made = std::make_unique<velory::test::FakeModifierKeyMonitor>();
                                     monitor = made.get();
                                     return made;
                                 },
                                 std::make_unique<CountingUpdater>(&updateChecks)};
        shell.quit = [this] { ++quitRequests; };
        delegate = std::make_unique<AppDelegate>(app.services, std::move(shell));
        delegate->applicationDidFinishLaunching();
        // The AppState comes on the turn after the icon; the work its initializer schedules
        // is still to come when this returns.
        processEventsUntil([this] { return delegate->launched(); }, "the AppState after the icon");
        windows.setContentFactory(WindowKind::setup, [this](AppState&) {
            events.push_back("setup");
            return makePlaceholderContent(WindowKind::setup);
        });
        return *delegate;
    }
    void stop() { delegate.reset(); }

    AppState& state() { return delegate->appState(); }
    // Runs the turns of the event loop that are due now.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Sends the network path's change and waits for the monitor to take it.
    void setConnected(bool connected) {
        reachability(connected ? Reachability::online : Reachability::disconnected);
        processEventsUntil([&] { return state().networkMonitor().isConnected() == connected; });
    }

    TestApp app;
    velory::test::FakeAccessibilityTrust trust;
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts{*app.services.settings, grabber};
    WindowManager windows;
    NetworkReachability::Handler reachability;
    int updateChecks = 0;
    int quitRequests = 0;
    velory::test::FakeModifierKeyMonitor* monitor = nullptr;  // the hotkey manager's, once made
    std::vector<std::string> events;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace velory::app::test
