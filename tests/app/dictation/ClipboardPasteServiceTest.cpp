// ctest-labels: integration
// ctest-resource-lock: x11-input
// The paste service on the test session's Xvfb: the real clipboard, XTest keystrokes into
// the paste target program, xclip as another client. Every delay runs on a ManualClock,
// so the cases depend on the order of events, never on the machine's speed.
#include "velory/dictation/ClipboardPasteService.h"

#include "tests/app/DesktopTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "velory/tasks/TaskClock.h"
#include "velory/platform/ClipboardReadWatcher.h"
#include "velory/platform/qt/QtPasteClipboard.h"
#include "velory/platform/x11/X11AccessibilityTrust.h"
#include "velory/platform/x11/X11ClipboardReadWatcher.h"
#include "velory/platform/x11/X11Display.h"
#include "velory/platform/x11/X11KeystrokeInjector.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velory::app {
namespace {

using namespace std::chrono_literals;
using test::PasteTarget;
using test::processEventsUntil;

// Lets a test change the answer between two pastes of one service.
class SwitchableTrust final : public AccessibilityTrust {
public:
    // Borrows the pointer: whatever current points to has to outlive the next isTrusted() call
    // made through this object.
    explicit SwitchableTrust(AccessibilityTrust* current) : current(current) {}
    bool isTrusted() override { return current->isTrusted(); }
    AccessibilityTrust* current;
};

// Joins one service to the real X11 parts and a clock that moves only when a test advances it. A
// restore can therefore come from a read by the target or from an explicit advance, and each test
// chooses which.
class ClipboardPasteServiceTest : public ::testing::Test {
protected:
    // The trust check and the injector share the fixture's own X connection, while the watcher
    // listens on the one Qt uses. nativeInterface() gives null when Qt does not run on X11, so
    // these cases need the xcb platform.
    ClipboardPasteServiceTest()
        : display_(x11::openDisplay()),
          realTrust_(display_.get()),
          trust_(&realTrust_),
          injector_(display_.get()),
          watcher_(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()),
          taskClock_(clock_) {}

    void SetUp() override {
        ASSERT_TRUE(display_) << "the test session runs Xvfb";
        // Built here rather than in the constructor, so that the assertion above can end the case
        // before a service exists without a display.
        service_ = std::make_unique<ClipboardPasteService>(clipboard_, trust_, injector_, watcher_,
                                                          taskClock_);
        QObject::connect(service_.get(), &ClipboardPasteService::restoreFinished, service_.get(),
                         [this](bool restored) { restores_.push_back(restored); });
    }

    // Starts a paste and carries it past its keystroke delay; returns once paste() returned.
    bool pasteThroughKeystroke(const QString& text, bool* keystroke = nullptr) {
        // Stays empty until paste() has returned. From then on, false means the keystroke went
        // out, and true means the text was only left on the clipboard.
        std::optional<bool> result;
        // The coroutine captures nothing and gets all it needs as parameters, which its frame
        // keeps across suspension. The references among them point to the fixture and to this
        // call's locals, so this function must not return before the coroutine has written its
        // result.
        auto run = [](ClipboardPasteService& service, QString text, bool* keystroke,
                      std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await service.paste(std::move(text), [keystroke] {
                if (keystroke != nullptr) *keystroke = true;
            });
        };
        // Counted relative to the start because the restore bound of an earlier paste may still be
        // asleep on the same clock. With one such sleep pending, the new keystroke delay makes it
        // two.
        const int sleepsBefore = taskClock_.pendingSleeps();
        // The task is dropped on purpose of the flow here: the coroutine starts at once, runs to
        // its first suspension and later goes on from the event loop.
        run(*service_, text, keystroke, result);
        // A paste that ends without suspending, as on an untrusted desktop, already has its
        // result, and the clock then stays where it was.
        if (!result) {
            EXPECT_EQ(taskClock_.pendingSleeps(), sleepsBefore + 1) << "the keystroke delay is pending";
            // Advances by exactly the delay, so on return the clock stands at the moment of the
            // keystroke and tests can count the restore bound from there.
            clock_.advance(ClipboardPasteService::kKeystrokeDelay);
            processEventsUntil([&] { return result.has_value(); });
        }
        return *result;
    }

    // The count is the total since the fixture was set up, not the number of new restores, so a
    // second wait in one case needs a higher count.
    void waitForRestore(std::size_t count = 1) {
        processEventsUntil([&] { return restores_.size() >= count; });
    }

    // Declaration order matters: members are destroyed in reverse, so the service goes before the
    // clipboard, trust, injector, watcher and clock it refers to, and the display goes after the
    // objects that borrow it.
    x11::DisplayPtr display_;
    x11::X11AccessibilityTrust realTrust_;
    SwitchableTrust trust_;
    x11::X11KeystrokeInjector injector_;
    x11::X11ClipboardReadWatcher watcher_;
    qt::QtPasteClipboard clipboard_{QApplication::clipboard()};
    ManualClock clock_;
    TaskClock taskClock_;
    std::unique_ptr<ClipboardPasteService> service_;
    // One entry for each restoreFinished signal: true when the earlier contents were put back,
    // false when the restore ended without doing so.
    std::vector<bool> restores_;
};

TEST_F(ClipboardPasteServiceTest, PastesIntoTheTargetAndRestoresEveryFormatAfterItsRead) {
    PasteTarget target;
    // The last argument adds an image to the text and HTML; it is read back below as 4x3.
    target.own(QStringLiteral("earlier"), QStringLiteral("<b>earlier</b>"), true);

    bool keystroke = false;
    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated text"), &keystroke));
    EXPECT_TRUE(keystroke);
    // The target reports the modifiers it saw with the key, here Control and nothing else.
    EXPECT_EQ(target.waitFor(QStringLiteral("key")), QStringLiteral("ctrl"));
    EXPECT_EQ(target.pasted(), QStringLiteral("dictated text"));

    // The read sets off the restore while the clock is still before the bound.
    waitForRestore();
    EXPECT_EQ(restores_, std::vector<bool>{true});
    EXPECT_FALSE(service_->hasPendingRestore());
    const auto clipboard = test::clipboardOverX();
    EXPECT_EQ(clipboard.text, QStringLiteral("earlier"));
    EXPECT_EQ(clipboard.html, QStringLiteral("<b>earlier</b>"));
    EXPECT_EQ(clipboard.imageSize, QStringLiteral("4x3"));
}

TEST_F(ClipboardPasteServiceTest, AHeldReadGetsTheEarlierContentsOnceTheBoundHasPassed) {
    PasteTarget target;
    target.own(QStringLiteral("earlier"), QStringLiteral("<i>e</i>"), false);
    // Makes the target put off its clipboard read after the next paste keystroke until it is told
    // to release, which keeps the restore pending.
    target.send(QStringLiteral("hold"));

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated")));
    // The keystroke has arrived but the read has not happened, so from here only the clock can set
    // off the restore.
    target.waitFor(QStringLiteral("holding"));
    EXPECT_TRUE(service_->hasPendingRestore());

    // The bound runs from the keystroke: one millisecond short of it nothing may happen, and the
    // last millisecond sets the restore off.
    clock_.advance(ClipboardPasteService::kRestoreBound - 1ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(restores_.empty()) << "the bound has not passed";
    clock_.advance(1ms);
    waitForRestore();
    EXPECT_EQ(restores_, std::vector<bool>{true});

    // The read now happens after the restore, so it gets the earlier text instead of the dictated
    // one.
    target.send(QStringLiteral("release"));
    EXPECT_EQ(target.pasted(), QStringLiteral("earlier")) << "a target slower than the bound";
}

TEST_F(ClipboardPasteServiceTest, AnotherClientsReadDoesNotSetOffTheRestore) {
    PasteTarget target;
    target.own(QStringLiteral("earlier"), QStringLiteral("<i>e</i>"), false);
    target.send(QStringLiteral("hold"));

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated")));
    target.waitFor(QStringLiteral("holding"));
    // A clipboard manager reads the new owner's data at once.
    EXPECT_EQ(test::runClient(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                        QStringLiteral("clipboard")}),
              QByteArray("dictated"));
    // Gives a wrongly triggered restore the chance to run; without this the two checks below could
    // pass merely because its event was still waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(restores_.empty());
    EXPECT_TRUE(service_->hasPendingRestore());

    // The clock has not moved since the keystroke, so the restore that follows can come only from
    // the target's own read.
    target.send(QStringLiteral("release"));
    EXPECT_EQ(target.pasted(), QStringLiteral("dictated"));
    waitForRestore();
    EXPECT_EQ(restores_, std::vector<bool>{true});
    EXPECT_EQ(test::clipboardOverX().text, QStringLiteral("earlier"));
}

TEST_F(ClipboardPasteServiceTest, AWriterBetweenKeystrokeAndRestoreWins) {
    PasteTarget target;
    target.own(QStringLiteral("earlier"), QStringLiteral("<i>e</i>"), false);
    target.send(QStringLiteral("hold"));

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated")));
    target.waitFor(QStringLiteral("holding"));

    QProcess writer;  // xclip serves what it took until another owner replaces it
    writer.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(writer.waitForStarted());
    writer.write("copied by the user");
    writer.closeWriteChannel();
    // Waits until Qt has learned of the new owner before the bound passes, so the restore is
    // decided with the clipboard already in another client's hands.
    processEventsUntil([] { return !QApplication::clipboard()->ownsClipboard(); });

    clock_.advance(ClipboardPasteService::kRestoreBound);
    waitForRestore();
    // The restore ends and is reported, but as false: the writer's text stays, and the held read
    // below gets it.
    EXPECT_EQ(restores_, std::vector<bool>{false});
    target.send(QStringLiteral("release"));
    EXPECT_EQ(target.pasted(), QStringLiteral("copied by the user"));

    // With -quiet xclip stays in the foreground and goes on serving the selection, so it has to be
    // ended here or it would still own the clipboard in the next case.
    writer.kill();
    writer.waitForFinished();
}

TEST_F(ClipboardPasteServiceTest, TwoPastesGiveOneRestoreOfTheContentsFromBeforeTheFirst) {
    PasteTarget target;
    target.own(QStringLiteral("earlier"), QStringLiteral("<i>e</i>"), true);
    target.send(QStringLiteral("hold"));

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("first")));
    target.waitFor(QStringLiteral("holding"));
    // The helper has already advanced by the keystroke delay, so this brings the clock to 200 ms
    // after the first paste began, with its restore still pending.
    clock_.advance(200ms - ClipboardPasteService::kKeystrokeDelay);

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("second")));
    // The hold covers only the first keystroke; the second is read at once and sets off the shared
    // restore.
    EXPECT_EQ(target.pasted(), QStringLiteral("second"));
    waitForRestore();
    // Goes well past both bounds, so a timer left over from the first paste would show up as a
    // second entry in the list.
    clock_.advance(ClipboardPasteService::kRestoreBound * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(restores_, std::vector<bool>{true}) << "one restore";

    const auto clipboard = test::clipboardOverX();
    EXPECT_EQ(clipboard.text, QStringLiteral("earlier"));
    EXPECT_EQ(clipboard.imageSize, QStringLiteral("4x3"));
    target.send(QStringLiteral("release"));
    EXPECT_EQ(target.pasted(), QStringLiteral("earlier"));
}

TEST_F(ClipboardPasteServiceTest, AnEmptyClipboardBeforeKeepsTheText) {
    PasteTarget target;
    // Taking the clipboard and then clearing it leaves it without an owner, whatever an earlier
    // case had put there.
    QApplication::clipboard()->setText(QStringLiteral("ours"));
    QApplication::clipboard()->clear();
    EXPECT_EQ(test::clipboardOverX().text, QString()) << "no one owns the clipboard";

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated")));
    EXPECT_EQ(target.pasted(), QStringLiteral("dictated"));
    waitForRestore();
    // With nothing to put back the signal still comes, carrying false, and the dictated text stays
    // on the clipboard.
    EXPECT_EQ(restores_, std::vector<bool>{false});
    EXPECT_EQ(test::clipboardOverX().text, QStringLiteral("dictated"));
}

TEST_F(ClipboardPasteServiceTest, ShiftHeldThroughThePasteReachesTheTargetAsControlAlone) {
    PasteTarget target;
    target.own(QStringLiteral("earlier"), QStringLiteral("<i>e</i>"), false);
    // The key stays down across the whole paste. If the held Shift reached the target along with
    // Control, it would see a different shortcut from the plain paste.
    test::xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated")));
    EXPECT_EQ(target.waitFor(QStringLiteral("key")), QStringLiteral("ctrl"));
    EXPECT_EQ(target.pasted(), QStringLiteral("dictated"));
    // The key state belongs to the server, not to this process, so a Shift left down would carry
    // over into the cases that follow.
    test::xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    waitForRestore();
}

TEST_F(ClipboardPasteServiceTest, UntrustedLeavesExactlyTheTextAndDropsAPendingRestore) {
    PasteTarget target;
    target.own(QStringLiteral("earlier"), QStringLiteral("<i>e</i>"), false);
    target.send(QStringLiteral("hold"));
    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("first")));
    target.waitFor(QStringLiteral("holding"));
    ASSERT_TRUE(service_->hasPendingRestore());

    // The same service, now on a desktop without XTEST.
    test::XvfbWithoutXTest bare;
    auto bareDisplay = x11::openDisplay(bare.display());
    ASSERT_TRUE(bareDisplay);
    x11::X11AccessibilityTrust untrusted(bareDisplay.get());
    // Takes effect at the next paste, since the switch asks its current target on each call.
    trust_.current = &untrusted;

    bool keystroke = false;
    EXPECT_TRUE(pasteThroughKeystroke(QStringLiteral("second"), &keystroke));
    EXPECT_FALSE(keystroke);
    EXPECT_FALSE(service_->hasPendingRestore());
    // Well past the first paste's bound: its restore was dropped, not just postponed, so not even
    // a false is reported.
    clock_.advance(ClipboardPasteService::kRestoreBound * 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(restores_.empty());

    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(data->text(), QStringLiteral("second"));
    target.send(QStringLiteral("release"));
    // The first paste's held read comes last and gets the second text, because nothing put the
    // earlier contents back.
    EXPECT_EQ(target.pasted(), QStringLiteral("second"));
    EXPECT_FALSE(target.hasLine(QStringLiteral("key"))) << "only the first paste's keystroke reached it";
}

TEST_F(ClipboardPasteServiceTest, TheServerTellsWhenAnotherClientTookTheClipboard) {
    QApplication::clipboard()->setText(QStringLiteral("ours"));
    EXPECT_TRUE(watcher_.serverSaysWeOwnClipboard());

    QProcess writer;
    writer.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(writer.waitForStarted());
    writer.write("theirs");
    writer.closeWriteChannel();
    // Ends once the server has a new owner, whether or not Qt has heard of it yet.
    processEventsUntil([&] { return !watcher_.serverSaysWeOwnClipboard(); });
    // Qt's own news of it must not reach the next case late.
    processEventsUntil([] { return !QApplication::clipboard()->ownsClipboard(); });
    writer.kill();
    writer.waitForFinished();
}

// With no keystroke posted, a restore would take the dictation away with nothing pasted.
TEST(ClipboardPasteService, AKeystrokeThatCannotBePostedKeepsTheTextAndRestoresNothing) {
    ManualClock clock;
    TaskClock taskClock(clock);
    test::FakeAccessibilityTrust trust(true);
    test::FakeKeystrokeInjector injector;
    // The injector still counts the attempt but reports that it could not post, unlike the
    // untrusted case, where the service does not get as far as a keystroke.
    injector.posts = false;
    NoClipboardReadWatcher watcher;
    qt::QtPasteClipboard clipboard(QApplication::clipboard());
    ClipboardPasteService service(clipboard, trust, injector, watcher, taskClock);
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    int restores = 0;
    QObject::connect(&service, &ClipboardPasteService::restoreFinished, &service, [&] { ++restores; });

    bool keystroke = false;
    std::optional<bool> result;
    // The closure is a temporary that is gone before the coroutine resumes, so it captures
    // nothing; its reference parameters point to locals that last until the end of the test.
    [](ClipboardPasteService& s, bool& k, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await s.paste(QStringLiteral("dictated"), [&k] { k = true; });
    }(service, keystroke, result);
    clock.advance(ClipboardPasteService::kKeystrokeDelay);
    processEventsUntil([&] { return result.has_value(); });

    EXPECT_EQ(result, std::optional<bool>(true));
    // One attempt only: a refused keystroke is not tried again.
    EXPECT_EQ(injector.attempts, 1);
    EXPECT_FALSE(keystroke);
    EXPECT_FALSE(service.hasPendingRestore());
    clock.advance(ClipboardPasteService::kRestoreBound * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(restores, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("dictated"));
}

}  // namespace
}  // namespace velory::app
