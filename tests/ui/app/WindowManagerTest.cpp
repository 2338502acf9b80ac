// ctest-qt-platform: offscreen
// The window manager with real windows: one per kind, raised when open, deleted after a close
// and made again with fresh content, the activation policy's sequence, the sizes of the table, the
// popover closed before a window comes up, and the program left running after the last
// window closes.
#include "velory/app/WindowManager.h"

#include "tests/ui/ShellTesting.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::TestShell;

// The font files the process has mapped (FreeType maps each face's file while it is open).
QSet<QString> mappedFontFiles() {
    // The kernel lists every mapping of the process here, one per line, with the path last when a
    // file backs it. Where the list can't be read the set is empty, and the font test then stops
    // at its own check that something was opened.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    QSet<QString> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The address, permission, offset, device and inode columns hold no slash, so the first
        // one starts the path. Anonymous memory has no path and is skipped.
        const qsizetype path = line.indexOf('/');
        if (path < 0) continue;
        const QString file = QString::fromUtf8(line.mid(path));
        // Shared libraries and other mapped files are left out. A font mapped in several pieces
        // counts once, because this is a set.
        if (file.startsWith(QStringLiteral("/usr/share/fonts/"))) files.insert(file);
    }
    return files;
}

// Closes a window and lets the manager's close handling run.
void closeAndSettle(QWidget* window) {
    // The manager handles a close on a later turn, so its state is up to date only after the
    // settle. A test that checks deletion must also send the deferred deletes itself.
    window->close();
    TestShell::settle();
}

TEST(WindowManager, OneWindowPerKindAndOpeningAgainRaisesTheSameOne) {
    TestShell shell;
    AppState& state = shell.start().appState();
    int built = 0;
    // The factory counts its calls, so the test can tell content that was kept from content that
    // was built again.
    shell.windows.setContentFactory(WindowKind::meeting, [&built](AppState&) {
        ++built;
        return makePlaceholderContent(WindowKind::meeting);
    });

    shell.windows.showMeeting(state);
    ManagedWindow* first = shell.windows.window(WindowKind::meeting);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // With no translation installed, a text looked up by its key comes back as the key.
    EXPECT_EQ(first->windowTitle(), QStringLiteral("meeting.window_title"));
    QWidget* content = first->findChildren<QWidget*>().front();

    shell.windows.showMeeting(state);
    EXPECT_EQ(shell.windows.window(WindowKind::meeting), first) << "no second meeting window";
    EXPECT_EQ(first->findChildren<QWidget*>().front(), content) << "its content is left as it was";
    EXPECT_EQ(built, 1);
}

TEST(WindowManager, AClosedWindowIsDeletedAndTheNextOpeningMakesOneWithFreshContent) {
    TestShell shell;
    AppState& state = shell.start().appState();
    int built = 0;
    shell.windows.setContentFactory(WindowKind::monologue, [&built](AppState&) {
        ++built;
        return makePlaceholderContent(WindowKind::monologue);
    });
    shell.windows.showMonologue(state);
    // A QPointer turns null when its object is destroyed, so the checks below never touch freed
    // memory.
    QPointer<ManagedWindow> first = shell.windows.window(WindowKind::monologue);
    QPointer<QWidget> content = first->findChildren<QWidget*>().front();
    closeAndSettle(first);
    // Processing events outside an event loop leaves deferred deletes waiting. Sending them
    // explicitly carries out the window's deletion here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed window gives its memory back";
    EXPECT_TRUE(content.isNull()) << "with its content";
    EXPECT_EQ(shell.windows.window(WindowKind::monologue), nullptr);

    shell.windows.showMonologue(state);
    ManagedWindow* second = shell.windows.window(WindowKind::monologue);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(built, 2);
}

TEST(WindowManager, AWindowClosedAndOpenedAgainInOneTurnKeepsTheNewOne) {
    TestShell shell;
    AppState& state = shell.start().appState();
    shell.windows.showHistory(state);
    QPointer<ManagedWindow> first = shell.windows.window(WindowKind::history);
    // No settle follows, so the old window's release is still pending while the next call opens
    // its successor.
    first->close();
    shell.windows.showHistory(state);  // before the close's handling has run
    QPointer<ManagedWindow> second = shell.windows.window(WindowKind::history);
    TestShell::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull()) << "the closed window's release leaves the new one alone";
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(shell.windows.window(WindowKind::history), second.data());
    // Had the late close handling missed the new window, the policy would have dropped to
    // accessory.
    EXPECT_EQ(shell.windows.activationPolicy(), ActivationPolicy::regular);
}

TEST(WindowManager, ActivationPolicyFollowsTheVisibleWindows) {
    TestShell shell;
    AppState& state = shell.start().appState();
    EXPECT_FALSE(shell.windows.activationPolicy()) << "no policy is set at launch";

    shell.windows.showSettings(state);
    shell.windows.showHistory(state);
    EXPECT_EQ(shell.windows.activationPolicy(), ActivationPolicy::regular);

    closeAndSettle(shell.windows.window(WindowKind::settings));
    EXPECT_EQ(shell.windows.activationPolicy(), ActivationPolicy::regular) << "history is still open";
    closeAndSettle(shell.windows.window(WindowKind::history));
    EXPECT_EQ(shell.windows.activationPolicy(), ActivationPolicy::accessory);
    // The history holds every setting of the policy, not just changes: two openings give regular
    // twice, closing settings adds nothing while history is visible, and closing history adds
    // accessory.
    EXPECT_EQ(shell.windows.activationPolicyHistory(),
              (std::vector{ActivationPolicy::regular, ActivationPolicy::regular, ActivationPolicy::accessory}));
}

TEST(WindowManager, SizesOfTheTable) {
    TestShell shell;
    AppState& state = shell.start().appState();
    struct Case {
        WindowKind kind;
        QSize size;
        QSize minimum;
        bool resizable;
    };
    const Case cases[] = {
        {WindowKind::setup, {440, 480}, {440, 480}, false},
        {WindowKind::settings, {1000, 520}, {1000, 520}, false},  // the content's own fixed size
        {WindowKind::monologue, {640, 680}, {520, 440}, true},
        {WindowKind::meeting, {640, 680}, {520, 440}, true},
        {WindowKind::history, {700, 560}, {600, 400}, true},
    };
    // The windows stay open from one case to the next, so the settings window is still there for
    // the check after the loop.
    for (const auto& c : cases) {
        shell.windows.show(c.kind, state);
        ManagedWindow* window = shell.windows.window(c.kind);
        ASSERT_NE(window, nullptr);
        const auto name = static_cast<int>(c.kind);
        EXPECT_EQ(window->size(), c.size) << name;
        EXPECT_EQ(window->minimumSize(), c.minimum) << name;
        // Equal minimum and maximum sizes are what make a window fixed. Setup has 440 by 480 for
        // both, while history may grow from its minimum of 600 by 400.
        EXPECT_EQ(window->maximumSize() == window->minimumSize(), !c.resizable) << name;
        // Try to make it smaller than the minimum: it stays at the minimum.
        window->resize(100, 100);
        // QWidget clamps a resize to the minimum: history asked for 100 by 100 goes from 700 by
        // 560 to 600 by 400, and setup stays at 440 by 480.
        EXPECT_EQ(window->size(), c.minimum) << name;
    }
    // The settings content is shown whole.
    QWidget* settings = shell.windows.window(WindowKind::settings);
    QWidget* content = settings->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).front();
    EXPECT_EQ(content->size(), QSize(1000, 520));
}

TEST(WindowManager, OpeningAnyWindowClosesThePopover) {
    TestShell shell;
    AppDelegate& delegate = shell.start();
    for (const auto kind : WindowManager::kAllKinds) {
        // The toggle opens the popover only because the previous round left it closed. If a window
        // kind failed to close it, this would hide it and the next assertion would stop the test.
        delegate.togglePopover();
        ASSERT_TRUE(delegate.popover()->isShown());
        shell.windows.show(kind, delegate.appState());
        EXPECT_FALSE(delegate.popover()->isShown()) << static_cast<int>(kind);
    }
}

TEST(WindowManager, TheFontsTheLastWindowDrewWithAreLetGoWhenItCloses) {
    TestShell shell;
    AppState& state = shell.start().appState();
    shell.windows.setContentFactory(WindowKind::history, [](AppState&) {
        // Japanese text takes a font of its own besides the interface's Latin one.
        return new QLabel(QStringLiteral("会議の記録 · 議事録を書き出す"));
    });
    // Taken before the window is shown, so that fonts the process already had open are not counted
    // as the window's.
    const QSet<QString> before = mappedFontFiles();
    shell.windows.showHistory(state);
    ManagedWindow* window = shell.windows.window(WindowKind::history);
    // Grabbing renders the window at once into a pixmap, so the fonts are opened without waiting
    // for a paint event.
    window->grab();
    const QSet<QString> drawnWith = mappedFontFiles() - before;
    ASSERT_FALSE(drawnWith.isEmpty()) << "drawing the window opened the fonts it needs";

    closeAndSettle(window);
    // The window has to be really gone before its fonts can be expected to go. The settle after
    // this runs whatever the deletion posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestShell::settle();
    // Only fonts this window opened count. A file mapped before it, or by something else since,
    // doesn't fail the test.
    const QSet<QString> kept = mappedFontFiles() & drawnWith;
    EXPECT_TRUE(kept.isEmpty()) << "still mapped after the last window closed: "
                                << QStringList(kept.values()).join(u' ').toStdString();
}

TEST(WindowManager, ClosingTheLastWindowLeavesTheProgramRunning) {
    TestShell shell;
    AppDelegate& delegate = shell.start();
    // The program's own preparation: only Quit ends it.
    AppDelegate::prepareApplication(*qApp);
    shell.windows.showHistory(delegate.appState());
    // Zero timers fire only once the event loop below runs, so the close happens inside exec,
    // where a quit on the last window's closing would take effect.
    QTimer::singleShot(0, qApp, [&] { shell.windows.window(WindowKind::history)->close(); });
    // Posted after the close: a quit caused by the close would be handled before it.
    QTimer::singleShot(0, qApp, [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); }); });
    // An ordinary quit makes exec return 0, so 7 shows that the loop lived on until the second
    // timer ended it.
    EXPECT_EQ(QApplication::exec(), 7);
    // The accessory policy shows that the close was handled before the loop ended.
    EXPECT_EQ(shell.windows.activationPolicy(), ActivationPolicy::accessory);
}

}  // namespace
}  // namespace velory::app
