// ctest-qt-platform: offscreen
// The tray shell with real widgets: the icon is shown before anything waits on a service, the
// tray icon follows the dictation state once per turn,
// the popover toggles and is built anew at each opening, closing it resets an error and the
// notice, and quitting stops the hotkey manager only when there is one.
#include "velory/AppDelegate.h"

#include "velory/app/Keychain.h"
#include "velory/platform/SecretStore.h"
#include "velory/tray/MenuBarView.h"
#include "velory/ui/SymbolImage.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include "tests/ui/ShellTesting.h"

#include <QApplication>
#include <QImage>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velory::app {
namespace {

using test::TestShell;

// The keyring the AppState reads at launch, telling each call to `seen`.
class WatchedSecretStore final : public SecretStore {
public:
    WatchedSecretStore(std::shared_ptr<SecretStore> inner, std::function<void(std::string)> seen)
        : inner_(std::move(inner)), seen_(std::move(seen)) {}
    void store(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& secret) override {
        seen_("keyring");
        inner_->store(service, account, secret);
    }
    std::optional<std::vector<std::uint8_t>> lookup(const std::string& service, const std::string& account) override {
        seen_("keyring");
        return inner_->lookup(service, account);
    }
    void remove(const std::string& service, const std::string& account) override {
        seen_("keyring");
        inner_->remove(service, account);
    }

private:
    std::shared_ptr<SecretStore> inner_;
    std::function<void(std::string)> seen_;
};

QImage iconImage(const QIcon& icon) { return icon.pixmap(QSize(24, 24)).toImage(); }

QImage expectedImage(const char* symbol, const ColorToken* tint) {
    const QPalette palette = QApplication::palette();
    const QColor color = tint ? tint->resolve(palette) : palette.color(QPalette::WindowText);
    return iconImage(SymbolImage::icon(QString::fromLatin1(symbol), color));
}

// The keyring and the transcript database are asked only once the icon is up, and the
// deferred setup (the hotkey manager) comes after them; the popover stays shut until the
// AppState it shows exists.
TEST(AppDelegate, TheIconIsShownBeforeAnyServiceIsWaitedOn) {
    TestShell shell;
    std::vector<std::string> order;
    auto seen = [&shell, &order](std::string service) {
        QSystemTrayIcon* item = shell.delegate ? shell.delegate->statusItem() : nullptr;
        const bool iconShown = item && item->isVisible();
        const std::string entry = service + (iconShown ? " after the icon" : " before the icon");
        if (order.empty() || order.back() != entry) order.push_back(entry);
    };
    shell.app.services.secrets = std::make_shared<WatchedSecretStore>(shell.app.services.secrets, seen);
    const std::string key = "gsk-test-key";
    shell.app.services.secrets->store(std::string(kKeychainService), std::string(kGroqAccount),
                                      std::vector<std::uint8_t>(key.begin(), key.end()));
    order.clear();
    auto openStore = shell.app.services.openTranscriptStore;
    shell.app.services.openTranscriptStore = [openStore, seen](Clock& clock) {
        seen("transcript store");
        return openStore(clock);
    };

    AppDelegate::Shell parts{shell.windows, shell.trust, shell.shortcuts,
                             [&order] {
                                 order.push_back("hotkey manager");
                                 return std::unique_ptr<ModifierKeyMonitor>();
                             },
                             std::make_unique<test::CountingUpdater>(&shell.updateChecks), [] {}};
    shell.delegate = std::make_unique<AppDelegate>(shell.app.services, std::move(parts));
    AppDelegate& delegate = *shell.delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.statusItem(), nullptr);
    EXPECT_TRUE(delegate.statusItem()->isVisible());
    EXPECT_EQ(delegate.statusItem()->toolTip(), QStringLiteral("status.idle"));
    EXPECT_TRUE(order.empty()) << "no service is asked before the icon is shown";
    EXPECT_FALSE(delegate.launched());
    delegate.togglePopover();
    EXPECT_EQ(delegate.popover(), nullptr) << "no popover before the AppState";

    test::processEventsUntil([&] { return !order.empty() && order.back() == "hotkey manager"; },
                             "the deferred setup");
    EXPECT_EQ(order, (std::vector<std::string>{"transcript store after the icon", "keyring after the icon",
                                               "hotkey manager"}));
    ASSERT_TRUE(delegate.launched());
    EXPECT_EQ(delegate.appState().apiKey(), key) << "the key read after the icon is the AppState's";
    delegate.togglePopover();
    ASSERT_NE(delegate.popover(), nullptr);
    EXPECT_TRUE(delegate.popover()->isShown());
}

TEST(AppDelegate, StatusItemFollowsTheDictationState) {
    TestShell shell;
    AppDelegate& delegate = shell.start();
    QSystemTrayIcon* item = delegate.statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(), QStringLiteral("status.idle")) << "the state at launch";
    EXPECT_EQ(iconImage(item->icon()), expectedImage("MenuBarIdle", nullptr));

    struct Step {
        InputState state;
        const char* symbol;
        const ColorToken* tint;
        const char* label;
    };
    const Step steps[] = {
        {InputState::makeRecording(), "mic.fill", &tokens::danger(), "status.recording"},
        {InputState::makeProcessing(), "ellipsis.circle", nullptr, "status.processing"},
        {InputState::makeCompleted(), "checkmark.circle.fill", nullptr, "status.completed"},
        {InputState::makeIdle(), "MenuBarIdle", nullptr, "status.idle"},
        {InputState::makeError(QStringLiteral("No microphone")), "exclamationmark.triangle.fill", &tokens::danger(),
         "status.error No microphone"},
    };
    for (const auto& step : steps) {
        delegate.appState().setInputState(step.state);
        TestShell::settle();
        EXPECT_EQ(item->toolTip(), QString::fromLatin1(step.label));
        EXPECT_EQ(iconImage(item->icon()), expectedImage(step.symbol, step.tint)) << step.symbol;
    }
}

TEST(AppDelegate, SeveralChangesInOneTurnGiveOneRefreshWithTheLatestState) {
    TestShell shell;
    AppDelegate& delegate = shell.start();
    const int before = delegate.statusItemUpdates();
    AppState& state = delegate.appState();
    state.setInputState(InputState::makeRecording());
    state.setInputState(InputState::makeProcessing());
    state.setInputState(InputState::makeCompleted());
    EXPECT_EQ(delegate.statusItem()->toolTip(), QStringLiteral("status.idle")) << "nothing before the next turn";
    TestShell::settle();
    EXPECT_EQ(delegate.statusItemUpdates(), before + 1);
    EXPECT_EQ(delegate.statusItem()->toolTip(), QStringLiteral("status.completed"));
}

TEST(AppDelegate, TogglingBuildsANewPopoverFittingItsContent) {
    TestShell shell;
    AppDelegate& delegate = shell.start();
    delegate.togglePopover();
    QPointer<Popover> first = delegate.popover();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isShown());
    EXPECT_EQ(first->width(), 280);
    EXPECT_EQ(first->height(), first->content()->sizeHint().height());
    const int firstHeight = first->height();

    delegate.togglePopover();
    EXPECT_FALSE(first->isShown()) << "a second activation closes it";
    EXPECT_EQ(delegate.popover(), first.data()) << "and opens none";

    // The content grows: a notice and a transcript. The next opening fits them.
    delegate.appState().setNotice(QStringLiteral("Still transcribing the last dictation"));
    TranscriptRecord record;
    record.text = "Hello there";
    record.durationSeconds = 2.5;
    record.timestamp = std::chrono::time_point_cast<std::chrono::milliseconds>(shell.app.clock().wallNow());
    delegate.appState().setLastTranscription(record);
    delegate.togglePopover();
    Popover* second = delegate.popover();
    EXPECT_TRUE(first.isNull()) << "the closed popover is gone";
    EXPECT_TRUE(second->isShown());
    EXPECT_EQ(second->height(), second->content()->sizeHint().height());
    EXPECT_GT(second->height(), firstHeight);
}

TEST(AppDelegate, ClosingThePopoverResetsAnErrorAndTheNoticeButNotARecording) {
    TestShell shell;
    AppDelegate& delegate = shell.start();
    AppState& state = delegate.appState();

    state.setInputState(InputState::makeError(QStringLiteral("Upload failed")));
    state.setNotice(QStringLiteral("Try again"));
    delegate.togglePopover();
    delegate.togglePopover();
    EXPECT_EQ(state.inputState(), InputState::makeIdle());
    EXPECT_FALSE(state.notice());
    TestShell::settle();
    EXPECT_EQ(delegate.statusItem()->toolTip(), QStringLiteral("status.idle")) << "the icon goes back to idle";

    state.setInputState(InputState::makeRecording());
    delegate.togglePopover();
    delegate.togglePopover();
    EXPECT_EQ(state.inputState(), InputState::makeRecording());
}

TEST(AppDelegate, QuitStopsTheHotkeyManagerOnlyWhenItExists) {
    {
        TestShell shell;
        AppDelegate& delegate = shell.start();
        delegate.applicationWillTerminate();  // before the deferred setup ran
        EXPECT_EQ(delegate.appState().hotkeyManager(), nullptr);
        EXPECT_EQ(shell.monitor, nullptr);
    }
    {
        TestShell shell;
        AppDelegate& delegate = shell.start();
        TestShell::settle();
        ASSERT_NE(delegate.appState().hotkeyManager(), nullptr);
        ASSERT_NE(shell.monitor, nullptr);
        EXPECT_TRUE(shell.monitor->handler) << "the key monitor is installed";
        EXPECT_TRUE(delegate.appState().hotkeyManager()->hasMonitor());
        QMetaObject::invokeMethod(qApp, "aboutToQuit");  // as the application emits it at exit
        EXPECT_FALSE(delegate.appState().hotkeyManager()->hasMonitor()) << "and removed at quit";
    }
}

TEST(AppDelegate, PopoverIsPlacedUnderTheIconAboveItOrAtTheCursorAndOnScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize size(280, 300);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint cursor;
        QPoint expected;
    };
    const Case cases[] = {
        {"under a top panel's icon", QRect(600, 0, 24, 24), {}, QPoint(472, 24)},
        {"above a bottom panel's icon", QRect(600, 776, 24, 24), {}, QPoint(472, 476)},
        {"kept inside the right edge", QRect(1256, 0, 24, 24), {}, QPoint(1000, 24)},
        {"kept inside the left edge", QRect(0, 0, 24, 24), {}, QPoint(0, 24)},
        {"at the cursor without geometry", QRect(), QPoint(100, 200), QPoint(100, 200)},
        {"the cursor near the corner", QRect(), QPoint(1270, 790), QPoint(1000, 500)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Popover::popoverPosition(c.anchor, size, screen, c.cursor), c.expected) << c.name;
}

}  // namespace
}  // namespace velory::app
