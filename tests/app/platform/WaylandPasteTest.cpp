// ctest-labels: integration
// ctest-qt-platform: offscreen
// The paste in a Wayland session, against a real compositor: a private headless sway, the
// paste target program as a native Wayland client on it (Qt's wayland platform, not
// XWayland), and the paste service with the Wayland backends: the clipboard set and put
// back through data-control, Ctrl+V through a virtual keyboard. wl-paste, another client,
// reads what the clipboard holds. The delays run on a ManualClock: the restore here comes
// from the target's read or from the test's advancing of the clock, never from a time.
#include "velory/platform/wayland/WaylandDataControlClipboard.h"

#include "tests/app/DesktopTesting.h"
#include "tests/app/HeadlessSway.h"
#include "velory/dictation/ClipboardPasteService.h"
#include "velory/platform/PlatformServices.h"
#include "velory/platform/wayland/WaylandAccessibilityTrust.h"
#include "velory/platform/wayland/WaylandClipboardReadWatcher.h"
#include "velory/platform/wayland/WaylandConnection.h"
#include "velory/platform/wayland/WaylandVirtualKeyboardInjector.h"
#include "velory/tasks/TaskClock.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace velory::app {
namespace {

using test::HeadlessSway;
using test::PasteTarget;
using test::processEventsUntil;

class WaylandPasteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString reason = HeadlessSway::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        sway_ = std::make_unique<HeadlessSway>();
        connection_ = wayland::WaylandConnection::open(sway_->socketPath());
        ASSERT_TRUE(connection_) << "the compositor answers on its socket";
        ASSERT_NE(connection_->dataControlManager(), nullptr) << "sway offers data-control";
        ASSERT_NE(connection_->virtualKeyboardManager(), nullptr) << "sway offers virtual keyboards";
        clipboard_ = std::make_unique<wayland::WaylandDataControlClipboard>(*connection_, nullptr);
        watcher_ = std::make_unique<wayland::WaylandClipboardReadWatcher>(*clipboard_);
        // The seat has a keyboard from here on: the target's window gets the focus.
        injector_ = std::make_unique<wayland::WaylandVirtualKeyboardInjector>(*connection_);
        trust_ = std::make_unique<wayland::WaylandAccessibilityTrust>([this] { return injector_->isAvailable(); });
        service_ = std::make_unique<ClipboardPasteService>(*clipboard_, *trust_, *injector_, *watcher_, taskClock_);
        QObject::connect(service_.get(), &ClipboardPasteService::restoreFinished, service_.get(),
                         [this](bool restored) { restores_.push_back(restored); });
        target_ = std::make_unique<PasteTarget>(PasteTarget::defaultProgram(), sway_->clientEnvironment());
    }

    void TearDown() override {
        // The service, then the backends it borrows, then the clients and the compositor.
        service_.reset();
        target_.reset();
        trust_.reset();
        injector_.reset();
        watcher_.reset();
        clipboard_.reset();
        connection_.reset();
        sway_.reset();
    }

    // The target owns the clipboard with plain text, HTML and an image; returns once the
    // compositor has told us so. Qt on Wayland sets the clipboard with the serial of the
    // last key it received, and the focus alone gives it none: a first Ctrl+V (of the empty
    // clipboard) gives it one.
    void targetOwns(const QString& text, const QString& html) {
        ASSERT_TRUE(injector_->postPaste());
        ASSERT_EQ(target_->pasted(), QString());
        target_->send(QStringLiteral("own %1 %2 1").arg(test::b64(text), test::b64(html)));
        target_->waitFor(QStringLiteral("owned"));
        processEventsUntil([&] { return clipboard_->offeredFormats().contains(QStringLiteral("text/html")); },
                           "the target's selection");
    }

    bool pasteThroughKeystroke(const QString& text) {
        std::optional<bool> result;
        [](ClipboardPasteService& service, QString text, std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await service.paste(std::move(text));
        }(*service_, text, result);
        if (!result) {
            clock_.advance(ClipboardPasteService::kKeystrokeDelay);
            processEventsUntil([&] { return result.has_value(); }, "the paste's keystroke");
        }
        return *result;
    }

    // What another client of the compositor reads from the clipboard in `format`.
    QString readByAnotherClient(const char* format) {
        return QString::fromUtf8(test::runClient(QStringLiteral("wl-paste"),
                                                 {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                                  QString::fromLatin1(format)},
                                                 {}, false, sway_->clientEnvironment()));
    }
    QStringList formatsByAnotherClient() {
        return QString::fromUtf8(test::runClient(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}, {},
                                                 false, sway_->clientEnvironment()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<HeadlessSway> sway_;
    std::unique_ptr<wayland::WaylandConnection> connection_;
    std::unique_ptr<wayland::WaylandDataControlClipboard> clipboard_;
    std::unique_ptr<wayland::WaylandClipboardReadWatcher> watcher_;
    std::unique_ptr<wayland::WaylandVirtualKeyboardInjector> injector_;
    std::unique_ptr<wayland::WaylandAccessibilityTrust> trust_;
    ManualClock clock_;
    TaskClock taskClock_{clock_};
    std::unique_ptr<ClipboardPasteService> service_;
    std::unique_ptr<PasteTarget> target_;
    std::vector<bool> restores_;
};

TEST_F(WaylandPasteTest, PastesIntoANativeClientAndPutsEveryFormatBackAfterItsRead) {
    targetOwns(QStringLiteral("earlier"), QStringLiteral("<b>earlier</b>"));

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated text, ünïcode")));
    EXPECT_EQ(target_->waitFor(QStringLiteral("key")), QStringLiteral("ctrl"));
    EXPECT_EQ(target_->pasted(), QStringLiteral("dictated text, ünïcode"));

    // The target's read sets off the restore; the clock never reached the bound.
    processEventsUntil([&] { return !restores_.empty(); }, "the restore");
    EXPECT_EQ(restores_, std::vector<bool>{true});
    EXPECT_EQ(readByAnotherClient("text/plain"), QStringLiteral("earlier"));
    EXPECT_EQ(readByAnotherClient("text/html"), QStringLiteral("<b>earlier</b>"));
    EXPECT_TRUE(formatsByAnotherClient().contains(QStringLiteral("image/png")));
}

TEST_F(WaylandPasteTest, ACopyMadeBeforeTheRestoreStaysOnTheClipboard) {
    targetOwns(QStringLiteral("earlier"), QStringLiteral("<i>earlier</i>"));
    target_->send(QStringLiteral("hold"));  // the target takes the keystroke but reads later

    EXPECT_FALSE(pasteThroughKeystroke(QStringLiteral("dictated")));
    target_->waitFor(QStringLiteral("holding"));
    test::runClient(QStringLiteral("wl-copy"), {QStringLiteral("copied meanwhile")}, {}, true,
                    sway_->clientEnvironment());
    // wl-copy serves from a child it leaves behind, which may set the selection after the
    // parent has ended: the copy has happened once another client reads it.
    processEventsUntil([&] { return readByAnotherClient("text/plain") == QStringLiteral("copied meanwhile"); },
                       "the copy on the clipboard");

    clock_.advance(ClipboardPasteService::kRestoreBound);
    processEventsUntil([&] { return !restores_.empty(); }, "the restore's end");
    EXPECT_EQ(restores_, std::vector<bool>{false});
    EXPECT_EQ(readByAnotherClient("text/plain"), QStringLiteral("copied meanwhile"));
}

TEST_F(WaylandPasteTest, WithoutAKeystrokeRouteTheTextStaysOnTheClipboard) {
    targetOwns(QStringLiteral("earlier"), QStringLiteral("<i>earlier</i>"));
    wayland::WaylandAccessibilityTrust noRoute([] { return false; });
    ClipboardPasteService service(*clipboard_, noRoute, *injector_, *watcher_, taskClock_);

    std::optional<bool> result;
    [](ClipboardPasteService& s, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await s.paste(QStringLiteral("left for the user"));
    }(service, result);
    ASSERT_TRUE(result.has_value()) << "nothing to wait for without a keystroke";
    EXPECT_TRUE(*result);
    EXPECT_EQ(readByAnotherClient("text/plain"), QStringLiteral("left for the user"));
    EXPECT_FALSE(target_->hasLine(QStringLiteral("key")));
}

// The one place that picks backends takes the compositor's routes when the session names
// a Wayland display, and X11's when the named display does not answer.
TEST_F(WaylandPasteTest, ThePlatformPicksTheCompositorsRoutesInAWaylandSession) {
    struct Case {
        QString waylandDisplay;
        bool dataControl;
    };
    const std::vector<Case> cases = {{sway_->socketPath(), true},
                                      {sway_->socketPath() + QStringLiteral("-missing"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waylandDisplay.toStdString());
        const QByteArray before = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", c.waylandDisplay.toLocal8Bit());
        {
            PlatformServices platform;
            EXPECT_EQ(dynamic_cast<wayland::WaylandDataControlClipboard*>(&platform.pasteClipboard()) != nullptr,
                      c.dataControl);
            if (c.dataControl) {
                EXPECT_TRUE(platform.accessibilityTrust().isTrusted());
                EXPECT_NE(dynamic_cast<wayland::WaylandVirtualKeyboardInjector*>(&platform.keystrokeInjector()),
                          nullptr);
                EXPECT_EQ(platform.keyboardLanguage().activeLayoutName(), std::nullopt)
                    << "XWayland's layout may be stale: the settings' language is used";
            }
        }
        if (before.isNull())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", before);
    }
}

}  // namespace
}  // namespace velory::app
