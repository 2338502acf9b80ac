// ctest-labels: integration
// ctest-resource-lock: x11-input
// The shortcut service with its X11 grabber on the test session's Xvfb; xdotool is the
// keyboard, the paste target program another application. "Nothing happened" is shown by
// a sentinel shortcut pressed afterwards: key events of one connection arrive in order.
#include "velory/dictation/GlobalShortcutService.h"

#include "tests/app/DesktopTesting.h"
#include "tests/fixtures/KeyboardGrab.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "velory/platform/x11/X11KeyGrabber.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>


#include <string>
#include <vector>

namespace velory::app {
namespace {

using test::processEventsUntil;
using test::xdotool;

const QString kName = QStringLiteral("pushToTalk");
const QString kSentinel = QStringLiteral("sentinel");

class GlobalShortcutServiceTest : public ::testing::Test {
protected:
    GlobalShortcutServiceTest() : service_(std::make_unique<GlobalShortcutService>(settings_, grabber_)) {}

    void listen(GlobalShortcutService& service, const QString& name) {
        service.onKeyDown(name, [this, name] { events_.push_back(name.toStdString() + " down"); });
        service.onKeyUp(name, [this, name] { events_.push_back(name.toStdString() + " up"); });
    }
    // Presses and releases the sentinel (Ctrl+Alt+S) and waits for both of its events.
    void pressSentinel() {
        const std::size_t before = events_.size();
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
        processEventsUntil([&] { return events_.size() >= before + 2 && events_.back() == "sentinel up"; });
    }
    void holdFor(qint64 ms, const QString& keys, const QString& letGoFirst = {}) {
        xdotool({QStringLiteral("keydown"), keys});
        if (!letGoFirst.isEmpty()) xdotool({QStringLiteral("keyup"), letGoFirst});
        // The server's autorepeat is what is tested: it needs the key really held.
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        xdotool({QStringLiteral("keyup"), keys});
    }

    InMemorySettingsStore settings_;
    x11::X11KeyGrabber grabber_;
    std::unique_ptr<GlobalShortcutService> service_;
    std::vector<std::string> events_;
};

TEST_F(GlobalShortcutServiceTest, AHeldShortcutGivesOneDownAndOneUpAlsoWithNumLock) {
    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    listen(*service_, kName);
    service_->setShortcut(kSentinel, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    listen(*service_, kSentinel);
    ASSERT_TRUE(service_->isRegistered(kName));

    const std::vector<std::string> held{"pushToTalk down", "pushToTalk up", "sentinel down", "sentinel up"};
    holdFor(2000, QStringLiteral("ctrl+alt+d"));
    pressSentinel();
    EXPECT_EQ(events_, held);

    events_.clear();
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    holdFor(2000, QStringLiteral("ctrl+alt+d"));
    pressSentinel();
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    EXPECT_EQ(events_, held) << "NumLock on";
}

// A popup of this application, counting the keys it is given.
class CountingPopup final : public QWidget {
public:
    CountingPopup() : QWidget(nullptr, Qt::Popup) { resize(120, 80); }
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The modifiers go on to the window that has the keyboard, as with any grab.
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Alt) ++keys;
        event->accept();
    }
};

TEST_F(GlobalShortcutServiceTest, TheShortcutWorksWhileAPopupOfTheApplicationHoldsTheKeyboard) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs Qt on the X server";
    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    listen(*service_, kName);
    service_->setShortcut(kSentinel, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    listen(*service_, kSentinel);

    CountingPopup popup;
    popup.show();
    // The popup's grab makes the server give it every key, passive grabs or not.
    processEventsUntil([] { return velory::test::keyboardGrabbedElsewhere(); });

    const std::vector<std::string> held{"pushToTalk down", "pushToTalk up", "sentinel down", "sentinel up"};
    holdFor(1000, QStringLiteral("ctrl+alt+d"));
    pressSentinel();
    EXPECT_EQ(events_, held);
    EXPECT_EQ(popup.keys, 0) << "a shortcut's keys are taken from the popup, as from any window";
    // Ctrl and Alt let go first while the key goes on repeating: its repeats are still
    // the shortcut's, not a "d" typed into the popup.
    events_.clear();
    holdFor(1000, QStringLiteral("ctrl+alt+d"), QStringLiteral("ctrl+alt"));
    pressSentinel();
    EXPECT_EQ(events_, held);
    EXPECT_EQ(popup.keys, 0);

    // The same hold read late, as on a busy machine: the key is up before the application
    // reads any of its repeats, yet each repeat's release is told from the key's up by the
    // press that follows it at the same server time.
    events_.clear();
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+d")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")});
    // No events handled until the key is up: the server repeats it meanwhile.
    QThread::msleep(1500);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl+alt+d")}), 0);
    pressSentinel();
    EXPECT_EQ(events_, held) << "read late";
    EXPECT_EQ(popup.keys, 0) << "read late";

    // Any other key still goes to the popup.
    const int keysBefore = popup.keys;
    xdotool({QStringLiteral("key"), QStringLiteral("a")});
    processEventsUntil([&] { return popup.keys > keysBefore; });
    popup.close();
    processEventsUntil([] { return !velory::test::keyboardGrabbedElsewhere(); });
}

TEST_F(GlobalShortcutServiceTest, DisabledDeliversNothingAndKeepsItsHandlers) {
    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    listen(*service_, kName);
    service_->setShortcut(kSentinel, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    listen(*service_, kSentinel);
    service_->disable(kName);
    EXPECT_FALSE(service_->isRegistered(kName));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    pressSentinel();
    EXPECT_EQ(events_, (std::vector<std::string>{"sentinel down", "sentinel up"}));

    // Recording the shortcut again brings the kept handlers back.
    events_.clear();
    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    pressSentinel();
    EXPECT_EQ(events_, (std::vector<std::string>{"pushToTalk down", "pushToTalk up", "sentinel down", "sentinel up"}));
}

TEST_F(GlobalShortcutServiceTest, RemovingTheLastHandlersUngrabs) {
    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    listen(*service_, kName);
    ASSERT_TRUE(service_->isRegistered(kName));
    x11::X11KeyGrabber other;
    EXPECT_EQ(other.grab(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D)),
              KeyGrabber::GrabResult::taken)
        << "held by the service";

    service_->removeHandlers(kName);
    EXPECT_FALSE(service_->isRegistered(kName));
    EXPECT_EQ(other.grab(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D)),
              KeyGrabber::GrabResult::grabbed)
        << "free again on the server";
}

TEST_F(GlobalShortcutServiceTest, ACombinationAnotherApplicationGrabbedFirstNeverFires) {
    test::PasteTarget target;
    target.send(QStringLiteral("grab Ctrl+Alt+D"));
    ASSERT_EQ(target.waitFor(QStringLiteral("grabbed")), QStringLiteral("1"));

    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    listen(*service_, kName);
    service_->setShortcut(kSentinel, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    listen(*service_, kSentinel);
    EXPECT_FALSE(service_->isRegistered(kName));
    EXPECT_TRUE(service_->isRegistered(kSentinel));
    EXPECT_EQ(service_->refusal(kName), KeyGrabber::GrabResult::taken);

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")});
    pressSentinel();
    EXPECT_EQ(events_, (std::vector<std::string>{"sentinel down", "sentinel up"}));

    // What the recorder asks: the server's refusal (BadAccess) comes back, nothing stored.
    service_->clearShortcut(kName);
    EXPECT_EQ(service_->record(kName, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D)),
              KeyGrabber::GrabResult::taken);
    EXPECT_EQ(service_->shortcut(kName), std::nullopt);
    EXPECT_EQ(service_->record(kName, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_F)),
              KeyGrabber::GrabResult::grabbed);
    EXPECT_TRUE(service_->isRegistered(kName));
}

TEST_F(GlobalShortcutServiceTest, TheRecordedShortcutSurvivesARestartWithItsDisplayText) {
    EXPECT_EQ(service_->shortcut(kName), std::nullopt) << "no default";
    EXPECT_EQ(service_->displayText(kName), QString());
    service_->setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    EXPECT_EQ(settings_.get<std::string>(std::string(GlobalShortcutService::kSettingsKeyPrefix) + "pushToTalk"),
              std::optional<std::string>("Ctrl+Alt+D"));

    service_.reset();
    GlobalShortcutService restarted(settings_, grabber_);
    EXPECT_EQ(restarted.shortcut(kName), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    EXPECT_EQ(restarted.displayText(kName), QKeySequence(QStringLiteral("Ctrl+Alt+D")).toString(QKeySequence::NativeText));
    listen(restarted, kName);
    EXPECT_TRUE(restarted.isRegistered(kName));

    restarted.clearShortcut(kName);
    EXPECT_FALSE(restarted.isRegistered(kName));
    EXPECT_EQ(restarted.shortcut(kName), std::nullopt);
}

// Without a desktop behind it: which registrations the service asks for.
TEST(GlobalShortcutService, RegistersOnlyWhatHasAShortcutAndAHandler) {
    InMemorySettingsStore settings;
    test::FakeKeyGrabber grabber;
    GlobalShortcutService service(settings, grabber);
    const QKeyCombination d(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D);
    int downs = 0;

    service.onKeyDown(kName, [&] { ++downs; });
    EXPECT_TRUE(grabber.grabbed.empty()) << "no shortcut recorded";
    service.setShortcut(kName, QKeySequence(d));
    EXPECT_EQ(grabber.grabbed, std::vector<QKeyCombination>{d});
    grabber.press(d, true);
    EXPECT_EQ(downs, 1);

    service.setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+F")));
    EXPECT_EQ(grabber.grabbed, std::vector<QKeyCombination>{QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_F)})
        << "the old combination is given back";
    grabber.press(d, true);
    EXPECT_EQ(downs, 1);

    settings.set(std::string(GlobalShortcutService::kSettingsKeyPrefix) + "broken", std::string("not a key"));
    EXPECT_EQ(service.shortcut(QStringLiteral("broken")), std::nullopt);
}

// The recorder's road: what record() stores and what it leaves, and the registration let go
// while recording.
TEST(GlobalShortcutService, RecordStoresOnlyWhatTheDesktopTakes) {
    using Result = KeyGrabber::GrabResult;
    InMemorySettingsStore settings;
    test::FakeKeyGrabber grabber;
    GlobalShortcutService service(settings, grabber);
    const std::string key = std::string(GlobalShortcutService::kSettingsKeyPrefix) + "pushToTalk";
    const QKeyCombination k(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
    const QKeyCombination j(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);
    service.onKeyDown(kName, [] {});

    // Without handlers too (the name is only tried, not kept).
    EXPECT_EQ(service.record(QStringLiteral("other"), QKeyCombination(Qt::AltModifier, Qt::Key_O)), Result::grabbed);
    EXPECT_TRUE(grabber.grabbed.empty()) << "tried and given back: nothing to deliver to";
    EXPECT_EQ(service.shortcut(QStringLiteral("other")), QKeySequence(QStringLiteral("Alt+O")));

    EXPECT_EQ(service.record(kName, k), Result::grabbed);
    EXPECT_EQ(settings.get<std::string>(key), std::optional<std::string>("Ctrl+Alt+K"));
    EXPECT_EQ(grabber.grabbed, std::vector<QKeyCombination>{k});

    service.beginRecording(kName);
    EXPECT_TRUE(grabber.grabbed.empty()) << "let go while recording";
    EXPECT_FALSE(service.isRegistered(kName));
    for (const Result refusal : {Result::taken, Result::unavailable}) {
        grabber.refusing = {{j.toCombined(), refusal}};
        EXPECT_EQ(service.record(kName, j), refusal);
        grabber.refusing.clear();
        EXPECT_EQ(settings.get<std::string>(key), std::optional<std::string>("Ctrl+Alt+K")) << "nothing stored";
        EXPECT_EQ(grabber.grabbed, std::vector<QKeyCombination>{k}) << "the old one registered again";
        EXPECT_EQ(service.refusal(kName), std::nullopt) << "the stored one works";
    }
    service.beginRecording(kName);
    service.endRecording(kName);
    EXPECT_EQ(grabber.grabbed, std::vector<QKeyCombination>{k}) << "a cancelled recording takes it up again";

    // Held by another of our names: as taken as by another application.
    service.onKeyDown(kSentinel, [] {});
    service.setShortcut(kSentinel, QKeySequence(j));
    EXPECT_EQ(service.record(kName, j), Result::taken);
    EXPECT_EQ(settings.get<std::string>(key), std::optional<std::string>("Ctrl+Alt+K"));

    // A combination the rule refuses is never stored, whoever asks.
    EXPECT_EQ(service.record(kName, QKeyCombination(Qt::NoModifier, Qt::Key_M)), Result::unavailable);
    EXPECT_EQ(settings.get<std::string>(key), std::optional<std::string>("Ctrl+Alt+K"));
}

TEST(GlobalShortcutService, AStoredShortcutTheRuleRefusesCountsAsNone) {
    // An older recorder stored a bare letter: it would take that letter from every
    // application, so it is neither registered nor shown.
    InMemorySettingsStore settings;
    test::FakeKeyGrabber grabber;
    const std::string key = std::string(GlobalShortcutService::kSettingsKeyPrefix) + "pushToTalk";
    for (const char* stored : {"M", "Shift+M", "Space"}) {
        settings.set(key, std::string(stored));
        GlobalShortcutService service(settings, grabber);
        service.onKeyDown(kName, [] {});
        EXPECT_EQ(service.shortcut(kName), std::nullopt) << stored;
        EXPECT_EQ(service.displayText(kName), QString()) << stored;
        EXPECT_TRUE(grabber.grabbed.empty()) << stored;
    }
    settings.set(key, std::string("F9"));
    GlobalShortcutService service(settings, grabber);
    service.onKeyDown(kName, [] {});
    EXPECT_EQ(service.shortcut(kName), QKeySequence(Qt::Key_F9)) << "a function key alone is one";
}

}  // namespace
}  // namespace velory::app
