// ctest-labels: integration
// ctest-qt-platform: offscreen
// The RemoteDesktop portal's keyboard, the paste keystroke's route where the compositor
// has no virtual keyboard: our side of the D-Bus conversation against a portal of our own
// on a private bus (a dbus-daemon started here), which asks "the user" the way the real one
// shows its dialog, hands out restore tokens and records the keys. What the real portals
// (KWin's, GNOME's) do with the keys is not seen here.
#include "velory/platform/portal/PortalRemoteDesktopKeyboard.h"

#include "VeloryCore/support/SettingsStore.h"
#include "tests/fixtures/EventWaiting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velory::app::portal {
namespace {

using test::processEventsUntil;

// The portal's RemoteDesktop interface as the desktop's portal service speaks it, answered
// message by message.
class FakeRemoteDesktopPortal final : public QDBusVirtualObject {
public:
    explicit FakeRemoteDesktopPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool userGrants = true;
    int dialogs = 0;
    int sessions = 0;
    QString lastToken;
    std::vector<std::pair<int, uint>> keys;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != QLatin1String("org.freedesktop.portal.RemoteDesktop")) return false;
        const QVariantList arguments = message.arguments();
        const QString method = message.member();
        if (method == QLatin1String("NotifyKeyboardKeycode") && arguments.size() == 4) {
            keys.emplace_back(arguments[2].toInt(), arguments[3].toUInt());
            bus_.send(message.createReply());
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(arguments.size() - 1));
        if (method == QLatin1String("CreateSession")) {
            ++sessions;
            const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                        .arg(senderPart(message),
                                             options.value(QStringLiteral("session_handle_token")).toString());
            respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
        } else if (method == QLatin1String("SelectDevices")) {
            restoring_ = !lastToken.isEmpty() &&
                         options.value(QStringLiteral("restore_token")).toString() == lastToken &&
                         options.value(QStringLiteral("persist_mode")).toUInt() == 2;
            types_ = options.value(QStringLiteral("types")).toUInt();
            respond(message, options, 0, {});
        } else if (method == QLatin1String("Start")) {
            if (!restoring_) ++dialogs;  // the consent dialog the user answers
            if (!restoring_ && !userGrants) {
                respond(message, options, 1, {});
            } else {
                lastToken = QStringLiteral("token-%1").arg(sessions);
                respond(message, options, 0,
                        {{QStringLiteral("devices"), types_}, {QStringLiteral("restore_token"), lastToken}});
            }
        } else {
            return false;
        }
        return true;
    }

private:
    static QString senderPart(const QDBusMessage& message) {
        QString sender = message.service().mid(1);
        return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    }
    // The call returns the Request object's path; the Request answers after that, as the
    // real portal's does once its dialog has been answered.
    void respond(const QDBusMessage& message, const QVariantMap& options, uint response, QVariantMap results) {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(senderPart(message), options.value(QStringLiteral("handle_token")).toString());
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage signal =
            QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        bus_.send(signal);
    }

    QDBusConnection bus_;
    bool restoring_ = false;
    uint types_ = 0;
};

class PortalRemoteDesktopKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted()) << "dbus-daemon runs here";
        processEventsUntil([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; },
                           "the private bus's address");
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override {
        portal_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        daemon_.terminate();
        daemon_.waitForFinished();
    }

    void servePortal() {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("portal"));
        ASSERT_TRUE(bus.isConnected());
        portal_ = std::make_unique<FakeRemoteDesktopPortal>(bus);
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal_.get()));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    QDBusConnection clientBus() { return QDBusConnection::connectToBus(address_, QStringLiteral("client")); }

    // Starts the keyboard's session and returns how it ended.
    static bool startAndWait(PortalRemoteDesktopKeyboard& keyboard, bool mayAsk) {
        std::optional<bool> outcome;
        QObject::connect(&keyboard, &PortalRemoteDesktopKeyboard::readyChanged, &keyboard,
                         [&](bool ready) { outcome = ready; });
        keyboard.start(mayAsk);
        processEventsUntil([&] { return outcome.has_value(); }, "the portal session's start");
        return *outcome;
    }

    QProcess daemon_;
    QString address_;
    std::unique_ptr<FakeRemoteDesktopPortal> portal_;
    InMemorySettingsStore settings_;
};

TEST_F(PortalRemoteDesktopKeyboardTest, AsksOnceThenRestoresTheKeyboardWithTheKeptToken) {
    servePortal();
    {
        PortalRemoteDesktopKeyboard keyboard(clientBus(), settings_);
        keyboard.start(false);  // nothing to restore: the dialog waits for the user's request
        EXPECT_FALSE(keyboard.isReady());
        EXPECT_FALSE(keyboard.postPaste());

        EXPECT_TRUE(startAndWait(keyboard, true));
        EXPECT_EQ(portal_->dialogs, 1);
        EXPECT_EQ(settings_.get<std::string>(PortalRemoteDesktopKeyboard::kRestoreTokenKey),
                  portal_->lastToken.toStdString());

        EXPECT_TRUE(keyboard.postPaste());
        processEventsUntil([&] { return portal_->keys.size() >= 4; }, "the keystroke at the portal");
        const std::vector<std::pair<int, uint>> ctrlV = {{29, 1}, {47, 1}, {47, 0}, {29, 0}};
        EXPECT_EQ(portal_->keys, ctrlV);
    }

    // The next run: the kept token restores the session without a dialog, and the new
    // token replaces the spent one.
    PortalRemoteDesktopKeyboard nextRun(clientBus(), settings_);
    EXPECT_TRUE(startAndWait(nextRun, false));
    EXPECT_EQ(portal_->dialogs, 1);
    EXPECT_EQ(portal_->sessions, 2);
    EXPECT_EQ(settings_.get<std::string>(PortalRemoteDesktopKeyboard::kRestoreTokenKey),
              portal_->lastToken.toStdString());
}

// A refused consent, or a desktop without the portal: no keyboard, and the paste leaves
// the text on the clipboard. A kept token that no longer works is dropped.
TEST_F(PortalRemoteDesktopKeyboardTest, ARefusalLeavesNoKeyboardAndDropsTheKeptToken) {
    servePortal();
    portal_->userGrants = false;
    settings_.setValue(PortalRemoteDesktopKeyboard::kRestoreTokenKey, std::string("revoked-token"));
    PortalRemoteDesktopKeyboard keyboard(clientBus(), settings_);
    EXPECT_FALSE(startAndWait(keyboard, true));
    EXPECT_FALSE(keyboard.postPaste());
    EXPECT_EQ(portal_->dialogs, 1);
    EXPECT_FALSE(settings_.contains(PortalRemoteDesktopKeyboard::kRestoreTokenKey));
    EXPECT_TRUE(portal_->keys.empty());
}

TEST_F(PortalRemoteDesktopKeyboardTest, WithoutThePortalThereIsNoKeyboard) {
    PortalRemoteDesktopKeyboard keyboard(clientBus(), settings_);
    EXPECT_FALSE(startAndWait(keyboard, true));
    EXPECT_FALSE(keyboard.postPaste());
}

}  // namespace
}  // namespace velory::app::portal
