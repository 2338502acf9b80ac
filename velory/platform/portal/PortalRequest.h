// PortalRequest: one call of a desktop portal method that answers through a Request object
// (org.freedesktop.portal.Request), the way most of the portal's methods answer: the call's
// reply is only the Request's path; the outcome comes later, perhaps after a dialog the user
// answers, in the Request's Response signal (a response code and a map of results).
//
// The Request's path is made of the caller's unique bus name and the handle_token the call
// passes in its options, so the answer is awaited on that path before the call goes out: the
// portal may send the Response before the call's own reply, and a signal nobody listened for
// when it passed the bus is gone. An older portal may put the Request elsewhere; the call's
// reply names the path, and the answer is awaited there instead.
//
// Every request on a connection has a token of its own, so clients sharing one connection
// (the session bus) each get their own answers. The request is a child of the client that
// sends it: a client that goes away before the answer takes the request with it, and its
// callback never runs.
//
// GUI thread (the owner's thread); the answer arrives there through the bus's events.
#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace velory::app::portal {

// The portal's well-known name and its one object, as every desktop's portal frontend owns
// them, and the interface of the sessions some of its interfaces make.
inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSessionInterface = "org.freedesktop.portal.Session";

// The Request's response codes.
inline constexpr uint kResponseSuccess = 0;
inline constexpr uint kResponseCancelled = 1;  // the user cancelled the portal's dialog
inline constexpr uint kResponseOther = 2;      // ended another way (also: the call failed)

class PortalRequest final : public QObject {
    Q_OBJECT

public:
    struct Answer {
        uint response = kResponseOther;
        QVariantMap results;
        // Set when the call itself failed (no portal, no such method, a reply that names no
        // Request): nothing will answer, and `response` is kResponseOther.
        QDBusError error;

        bool failed() const { return error.isValid(); }
    };
    using Done = std::function<void(const Answer& answer)>;

    // Sends `call` (a method call to the portal, its arguments but the last) with `options`
    // as its last argument, to which a handle_token is added. `done` runs once with the
    // answer, unless `owner` is destroyed first. The Response is awaited from `call`'s
    // service only.
    static void send(const QDBusConnection& bus, QDBusMessage call, QVariantMap options, QObject* owner, Done done);

    // Asks the portal at `service` to close `session` (a session handle); nobody waits for the
    // empty answer.
    static void closeSession(const QDBusConnection& bus, const QString& service, const QString& session);

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);

private:
    PortalRequest(QDBusConnection bus, QString service, QObject* owner, Done done);
    void listen(const QString& path);
    void stopListening();
    void onReply(const QDBusPendingCall& call);
    // Runs the answer once and lets the request go.
    void finish(const Answer& answer);

    QDBusConnection bus_;
    QString service_;
    QString path_;  // where the Response is awaited
    Done done_;
};

}  // namespace velory::app::portal
