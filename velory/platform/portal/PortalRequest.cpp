#include "velory/platform/portal/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace velory::app::portal {
namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponseSignal = QStringLiteral("Response");

// Unique on the connection as long as the process runs: each client's requests and each
// request of one client await their answers on paths of their own.
QString nextRequestToken() {
    static quint64 counter = 0;
    return QStringLiteral("velory_%1").arg(++counter);
}

// The portal's documented form: the caller's unique name without ':' and with '.' as '_'.
QString requestPathOf(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QString::fromLatin1(kPortalPath) + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

PortalRequest::PortalRequest(QDBusConnection bus, QString service, QObject* owner, Done done)
    : QObject(owner), bus_(std::move(bus)), service_(std::move(service)), done_(std::move(done)) {}

void PortalRequest::send(const QDBusConnection& bus, QDBusMessage call, QVariantMap options, QObject* owner,
                         Done done) {
    auto* request = new PortalRequest(bus, call.service(), owner, std::move(done));
    const QString token = nextRequestToken();
    // Listening before the call: the answer may come before the call's own reply.
    request->listen(requestPathOf(bus, token));
    options.insert(QStringLiteral("handle_token"), token);
    QVariantList arguments = call.arguments();
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        request->onReply(*finished);
    });
}

void PortalRequest::closeSession(const QDBusConnection& bus, const QString& service, const QString& session) {
    bus.asyncCall(QDBusMessage::createMethodCall(service, session, QString::fromLatin1(kPortalSessionInterface),
                                                 QStringLiteral("Close")));
}

void PortalRequest::listen(const QString& path) {
    path_ = path;
    bus_.connect(service_, path_, kRequestInterface, kResponseSignal, this, SLOT(onResponse(QDBusMessage)));
}

void PortalRequest::stopListening() {
    bus_.disconnect(service_, path_, kRequestInterface, kResponseSignal, this, SLOT(onResponse(QDBusMessage)));
}

void PortalRequest::onReply(const QDBusPendingCall& call) {
    if (!done_) return;  // answered before the reply came
    // A reply that is no Request handle is a failure too: nothing would ever answer.
    const QDBusPendingReply<QDBusObjectPath> reply = call;
    if (reply.isError()) {
        Answer failed;
        failed.error = reply.error();
        finish(failed);
        return;
    }
    // An older portal may put the Request elsewhere than the documented path.
    const QString actual = reply.value().path();
    if (actual == path_) return;
    stopListening();
    listen(actual);
}

void PortalRequest::onResponse(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // A Response still on its way from a path given up for the one the reply named is not ours.
    if (message.path() != path_ || arguments.size() < 2) return;
    finish({arguments.at(0).toUInt(), qdbus_cast<QVariantMap>(arguments.at(1)), {}});
}

void PortalRequest::finish(const Answer& answer) {
    if (!done_) return;
    stopListening();
    Done done = std::move(done_);
    done_ = nullptr;
    deleteLater();
    // Last: the callback may end its owner, and this request with it.
    done(answer);
}

}  // namespace velory::app::portal
