#include "velory/platform/portal/PortalRemoteDesktopKeyboard.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SettingsStore.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <linux/input-event-codes.h>

#include <string>

namespace velory::app::portal {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

constexpr uint kKeyboard = 1;           // device type bit
constexpr uint kPersistUntilRevoked = 2;  // persist_mode
constexpr uint kReleased = 0;
constexpr uint kPressed = 1;

}  // namespace

PortalRemoteDesktopKeyboard::PortalRemoteDesktopKeyboard(QDBusConnection bus, SettingsStore& settings, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), settings_(settings) {}

PortalRemoteDesktopKeyboard::~PortalRemoteDesktopKeyboard() {
    if (!session_.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                      QStringLiteral("Close")));
}

bool PortalRemoteDesktopKeyboard::hasRestoreToken() const {
    const auto token = settings_.get<std::string>(kRestoreTokenKey);
    return token && !token->empty();
}

void PortalRemoteDesktopKeyboard::start(bool mayAsk) {
    if (ready_ || starting_ || !bus_.isConnected()) return;
    if (!mayAsk && !hasRestoreToken()) return;
    starting_ = true;
    call(QStringLiteral("CreateSession"), {},
         {{QStringLiteral("session_handle_token"), QStringLiteral("velory%1").arg(++tokenCounter_)}},
         [this](uint response, const QVariantMap& results) {
             session_ = results.value(QStringLiteral("session_handle")).toString();
             if (response != 0 || session_.isEmpty()) return fail();
             bus_.connect(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                          QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
             selectDevices();
         });
}

void PortalRemoteDesktopKeyboard::selectDevices() {
    QVariantMap options{{QStringLiteral("types"), kKeyboard}, {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    if (const auto token = settings_.get<std::string>(kRestoreTokenKey); token && !token->empty())
        options.insert(QStringLiteral("restore_token"), QString::fromStdString(*token));
    call(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(session_))}, options,
         [this](uint response, const QVariantMap&) {
             if (response != 0) return fail();
             startSession();
         });
}

void PortalRemoteDesktopKeyboard::startSession() {
    call(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(session_)), QString()}, {},
         [this](uint response, const QVariantMap& results) {
             if (response != 0 || (results.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0) {
                 // A refused or stale token is worth nothing next time either.
                 settings_.remove(kRestoreTokenKey);
                 return fail();
             }
             // Each start hands out a new token; the old one is spent.
             const QString token = results.value(QStringLiteral("restore_token")).toString();
             if (!token.isEmpty()) settings_.setValue(kRestoreTokenKey, token.toStdString());
             starting_ = false;
             setReady(true);
         });
}

bool PortalRemoteDesktopKeyboard::postPaste() {
    if (!ready_) return false;
    auto key = [this](int code, uint state) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                              QStringLiteral("NotifyKeyboardKeycode"));
        message << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap{} << code << state;
        // In order on one connection; nobody waits for the empty answers.
        return bus_.send(message);
    };
    return key(KEY_LEFTCTRL, kPressed) && key(KEY_V, kPressed) && key(KEY_V, kReleased) &&
           key(KEY_LEFTCTRL, kReleased);
}

void PortalRemoteDesktopKeyboard::call(const QString& method, QVariantList arguments, QVariantMap options,
                                       Answer answer) {
    // The Request object's path is known before the call, so its Response cannot be missed.
    const QString token = QStringLiteral("velory%1").arg(++tokenCounter_);
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    pending_[request] = std::move(answer);
    bus_.connect(kService, request, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));

    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    arguments << options;
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        log::logger("Platform")->warn("The desktop portal's RemoteDesktop call failed: {}",
                                         watcher->error().name().toStdString());
        pending_.erase(request);
        bus_.disconnect(kService, request, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        fail();
    });
}

void PortalRemoteDesktopKeyboard::onResponse(const QDBusMessage& message) {
    const auto found = pending_.find(message.path());
    if (found == pending_.end() || message.arguments().size() < 2) return;
    Answer answer = std::move(found->second);
    pending_.erase(found);
    bus_.disconnect(kService, message.path(), kRequest, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    answer(response, results);
}

void PortalRemoteDesktopKeyboard::onSessionClosed(const QDBusMessage&) {
    session_.clear();
    setReady(false);
}

void PortalRemoteDesktopKeyboard::fail() {
    starting_ = false;
    session_.clear();
    setReady(false);
}

void PortalRemoteDesktopKeyboard::setReady(bool ready) {
    if (ready_ == ready && ready) return;
    ready_ = ready;
    Q_EMIT readyChanged(ready);
}

}  // namespace velory::app::portal
