// PortalKeyGrabber: the KeyGrabber of a Wayland session, over the XDG desktop portal's
// org.freedesktop.portal.GlobalShortcuts interface. A Wayland compositor lets no client grab
// keys; the portal asks the desktop to bind a shortcut for the application instead, and the
// desktop reports its presses (Activated) and releases (Deactivated).
//
// The application has one global shortcut, push-to-talk: the grabber binds the combination
// grabbed last, under the id kShortcutId, with the combination as the preferred trigger. The
// desktop decides the trigger (it may ask the user, who may choose another one or decline),
// so a grab answers `grabbed` at once and binds on a later turn; what the desktop made of it
// is told through DesktopShortcuts. Presses of the bound shortcut reach the handler as the
// grabbed combination, whatever trigger the user gave it.
//
// A portal session binds once: a new combination closes the session and binds in a new one.
// Grabs and releases within one turn (the recorder tries a combination before it stores it)
// are settled together, so the desktop sees only the outcome.
//
// GUI thread only; the calls on the bus are asynchronous, each answered by the portal's
// Request object (PortalRequest).
#pragma once

#include "velory/platform/DesktopShortcuts.h"
#include "velory/platform/KeyGrabber.h"
#include "velory/platform/portal/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QKeyCombination>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velory::app::portal {

class PortalKeyGrabber final : public DesktopShortcuts, public KeyGrabber {
    Q_OBJECT

public:
    static constexpr const char* kShortcutId = "push-to-talk";

    // `description` is what the desktop shows beside the shortcut in its settings;
    // `version` the interface version the portal announced (DesktopSession).
    PortalKeyGrabber(QDBusConnection bus, QString description, unsigned version,
                     QString portalService = QString::fromLatin1(kPortalService),
                     QObject* parent = nullptr);
    ~PortalKeyGrabber() override;

    void setHandler(Handler handler) override;
    GrabResult grab(QKeyCombination combination) override;
    void ungrab(QKeyCombination combination) override;

    bool isBound() const override { return bound_.has_value(); }
    bool wasDeclined() const override { return declined_; }
    QString triggerDescription() const override { return trigger_; }
    bool canConfigure() const override { return version_ >= 2; }
    void configure() override;
    void refresh() override;

    // The combination as an XDG shortcut trigger ("CTRL+ALT+d"); empty
    // for a key it has no name for (the desktop then picks the trigger with the user).
    static QString triggerText(QKeyCombination combination);

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    using Response = std::function<void(uint response, const QVariantMap& results)>;

    void scheduleSync();
    void sync();
    void closeSession();
    void bind(QKeyCombination combination);
    void takeShortcuts(const QVariant& shortcuts);
    void deliver(const QDBusMessage& message, bool down);
    // Calls `method` of the portal with `arguments` and then `options`; `response` runs once
    // with the Request's answer (2 when the call itself failed).
    void request(const QString& method, QVariantList arguments, QVariantMap options, Response response);

    QDBusConnection bus_;
    QString description_;
    unsigned version_;
    QString service_;
    Handler handler_;
    std::optional<QKeyCombination> wanted_;
    std::optional<QKeyCombination> bound_;     // what the current session bound
    std::optional<QKeyCombination> binding_;   // what the current session is binding
    QString session_;
    bool busy_ = false;  // a session is being made or bound
    bool syncScheduled_ = false;
    bool declined_ = false;
    QString trigger_;
    quint64 nextToken_ = 0;
};

}  // namespace velory::app::portal
