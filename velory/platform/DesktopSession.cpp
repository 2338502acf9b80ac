#include "velory/platform/DesktopSession.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <QVariantMap>

#include <cstdlib>

namespace velory::app {
namespace {

// A portal started by bus activation answers in well under a second; the limit keeps a
// broken one from holding up the start for the bus's own 25 seconds.
constexpr int kProbeTimeoutMs = 5000;

}  // namespace

DesktopSession DesktopSession::fromEnvironment(const Environment& environment) {
    DesktopSession session;
    const bool waylandDisplay = !environment("WAYLAND_DISPLAY").isEmpty();
    const bool waylandSession = environment("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    const bool xDisplay = !environment("DISPLAY").isEmpty();
    if (waylandDisplay || waylandSession) {
        session.kind = Kind::wayland;
        session.hasXWayland = xDisplay;
    } else if (xDisplay) {
        session.kind = Kind::x11;
    }
    return session;
}

DesktopSession DesktopSession::detect(const QString& appId, const QDBusConnection& bus, const QString& portalService) {
    return detect([](const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }, appId, bus,
                  portalService);
}

DesktopSession DesktopSession::detect(const Environment& environment, const QString& appId,
                                      const QDBusConnection& bus, const QString& portalService) {
    DesktopSession session = fromEnvironment(environment);
    // On X11 the portal is not asked: XGrabKey reaches every window there.
    if (!session.isWayland() || !bus.isConnected()) return session;
    if (!appId.isEmpty()) {
        // Before any call of a portal interface, as the registry requires. A portal without the
        // registry (before xdg-desktop-portal 1.19.4) finds the id itself, or goes without.
        QDBusMessage registration =
            QDBusMessage::createMethodCall(portalService, QString::fromLatin1(kPortalPath),
                                           QStringLiteral("org.freedesktop.host.portal.Registry"),
                                           QStringLiteral("Register"));
        registration << appId << QVariantMap();
        bus.call(registration, QDBus::Block, kProbeTimeoutMs);
    }
    session.globalShortcutsVersion = globalShortcutsVersionOn(bus, portalService);
    return session;
}

std::optional<unsigned> DesktopSession::globalShortcutsVersionOn(const QDBusConnection& bus,
                                                                 const QString& portalService) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, QString::fromLatin1(kPortalPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kGlobalShortcutsInterface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned version = value.toUInt(&ok);
    if (!ok || version == 0) return std::nullopt;
    return version;
}

}  // namespace velory::app
