// DesktopSession: what kind of desktop session the application runs in, and what its session
// bus offers, read once at start so that PlatformServices can pick the backends of the ports.
//
// The kind comes from the environment: a Wayland session announces itself by WAYLAND_DISPLAY
// (the compositor's socket) or XDG_SESSION_TYPE=wayland; DISPLAY beside it means XWayland
// runs too. In a Wayland session X11 grabs, XInput2 and XTest reach XWayland clients alone,
// so the hotkey goes through the desktop portal's GlobalShortcuts interface when the bus
// offers it.
//
// Any thread; detect() makes one blocking call on the bus (the portal may be started by bus
// activation for it), so it runs once, at start.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <optional>

namespace velory::app {

struct DesktopSession {
    enum class Kind {
        x11,      // an X server and no Wayland compositor
        wayland,  // a Wayland compositor, with or without XWayland
        none,     // neither: a headless run
    };

    // The portal's well-known name and object, as every desktop's portal frontend owns them.
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kGlobalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

    Kind kind = Kind::none;
    bool hasXWayland = false;  // a Wayland session with an X server beside it
    // The version of the portal's GlobalShortcuts interface; absent when the bus has none.
    std::optional<unsigned> globalShortcutsVersion;

    bool isWayland() const { return kind == Kind::wayland; }
    // Version 2 added ConfigureShortcuts, the desktop's own page for the application's shortcuts.
    bool canConfigureShortcuts() const { return globalShortcutsVersion.value_or(0) >= 2; }

    // The kind and XWayland from an environment (a variable absent or empty reads as unset).
    using Environment = std::function<QString(const char* name)>;
    static DesktopSession fromEnvironment(const Environment& environment);

    // The process's environment; in a Wayland session also the portal's offer on `bus`, after
    // telling the portal the application's id (the desktop file's name), which a portal needs
    // of an application outside a sandbox to name it in its dialogs and settings.
    static DesktopSession detect(const QString& appId, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 const QString& portalService = QString::fromLatin1(kPortalService));
    static DesktopSession detect(const Environment& environment, const QString& appId, const QDBusConnection& bus,
                                 const QString& portalService);

    // The GlobalShortcuts version `portalService` offers on `bus`; absent when the bus has no
    // such service or it has no such interface.
    static std::optional<unsigned> globalShortcutsVersionOn(const QDBusConnection& bus, const QString& portalService);

    bool operator==(const DesktopSession&) const = default;
};

}  // namespace velory::app
