// PortalRemoteDesktopKeyboard: Ctrl+V through the desktop portal's RemoteDesktop keyboard,
// for Wayland compositors that offer no virtual keyboard to ordinary clients (KWin, GNOME
// Shell). The portal asks the user once; the restore token it hands back is kept in the
// settings, so later runs get the keyboard again without asking.
//
// The road: CreateSession, SelectDevices (the keyboard, persist until revoked, the stored
// token), Start (the consent dialog, unless the token restores it), then a
// NotifyKeyboardKeycode per key. Each of the first three answers through a Request object's
// Response signal (PortalRequest). A session without a stored token is started only when the
// user asks for it (the setup window's keyboard-access step), never behind their back.
//
// Owned by PlatformServices (or a test) on the GUI thread; the bus's answers arrive there.
#pragma once

#include "velory/platform/KeystrokeInjector.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace velory {
class SettingsStore;
}

namespace velory::app::portal {

class PortalRemoteDesktopKeyboard final : public QObject, public KeystrokeInjector {
    Q_OBJECT

public:
    // The settings key of the portal's restore token.
    static constexpr const char* kRestoreTokenKey = "remoteDesktopRestoreToken";

    PortalRemoteDesktopKeyboard(QDBusConnection bus, SettingsStore& settings, QObject* parent = nullptr);
    ~PortalRemoteDesktopKeyboard() override;

    // Starts a session unless one runs or is on its way. Without a stored token the portal
    // shows its consent dialog, so only the user's own request passes `mayAsk`.
    void start(bool mayAsk);
    bool hasRestoreToken() const;
    // True once the portal has granted the keyboard in a running session.
    bool isReady() const { return ready_; }
    bool postPaste() override;

Q_SIGNALS:
    // The session started with the keyboard (true), or was refused, failed or ended (false).
    void readyChanged(bool ready);

private:
    using Answer = std::function<void(uint response, const QVariantMap& results)>;
    void call(const QString& method, QVariantList arguments, QVariantMap options, Answer answer);
    void fail();
    void selectDevices();
    void startSession();
    void setReady(bool ready);

private Q_SLOTS:
    void onSessionClosed(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    SettingsStore& settings_;
    QString session_;
    bool starting_ = false;
    bool ready_ = false;
    unsigned sessionCounter_ = 0;
};

}  // namespace velory::app::portal
