#include "velory/platform/portal/PortalRemoteDesktopKeyboard.h"

#include "velory/platform/portal/PortalRequest.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SettingsStore.h"

#include <QDBusObjectPath>

#include <linux/input-event-codes.h>

#include <string>

namespace velory::app::portal {
namespace {

const QString kService = QString::fromLatin1(kPortalService);
const QString kDesktopPath = QString::fromLatin1(kPortalPath);
const QString kRemoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

constexpr uint kKeyboard = 1;           // device type bit
constexpr uint kPersistUntilRevoked = 2;  // persist_mode
constexpr uint kReleased = 0;
constexpr uint kPressed = 1;

}  // namespace

PortalRemoteDesktopKeyboard::PortalRemoteDesktopKeyboard(QDBusConnection bus, SettingsStore& settings, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), settings_(settings) {}

PortalRemoteDesktopKeyboard::~PortalRemoteDesktopKeyboard() {
    if (!session_.isEmpty()) PortalRequest::closeSession(bus_, kService, session_);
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
         {{QStringLiteral("session_handle_token"), QStringLiteral("velory%1").arg(++sessionCounter_)}},
         [this](uint response, const QVariantMap& results) {
             session_ = results.value(QStringLiteral("session_handle")).toString();
             if (response != kResponseSuccess || session_.isEmpty()) return fail();
             bus_.connect(kService, session_, QString::fromLatin1(kPortalSessionInterface),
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
             if (response != kResponseSuccess) return fail();
             startSession();
         });
}

void PortalRemoteDesktopKeyboard::startSession() {
    call(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(session_)), QString()}, {},
         [this](uint response, const QVariantMap& results) {
             if (response != kResponseSuccess || (results.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0) {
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
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kDesktopPath, kRemoteDesktopInterface,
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
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kDesktopPath, kRemoteDesktopInterface, method);
    message.setArguments(arguments);
    PortalRequest::send(bus_, message, std::move(options), this,
                        [this, answer = std::move(answer)](const PortalRequest::Answer& reply) {
                            if (reply.failed()) {
                                // No Request came of it: not the user's answer, so a kept
                                // token stays.
                                log::logger("Platform")->warn("The desktop portal's RemoteDesktop call failed: {}",
                                                              reply.error.name().toStdString());
                                return fail();
                            }
                            answer(reply.response, reply.results);
                        });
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
