#include "velory/platform/PlatformServices.h"

#include "velory/platform/canberra/CanberraSoundPlayer.h"
#include "velory/platform/QSettingsStore.h"
#include "velory/platform/linux/LinuxMicrophonePermission.h"
#include "velory/platform/portal/PortalRemoteDesktopKeyboard.h"
#include "velory/platform/qt/QtNetworkReachability.h"
#include "velory/platform/qt/QtPasteClipboard.h"
#include "velory/platform/wayland/WaylandAccessibilityTrust.h"
#include "velory/platform/wayland/WaylandClipboardReadWatcher.h"
#include "velory/platform/wayland/WaylandConnection.h"
#include "velory/platform/wayland/WaylandDataControlClipboard.h"
#include "velory/platform/wayland/WaylandVirtualKeyboardInjector.h"
#include "velory/platform/x11/X11AccessibilityTrust.h"
#include "velory/platform/x11/X11ActiveApplication.h"
#include "velory/platform/x11/X11ClipboardReadWatcher.h"
#include "velory/platform/x11/X11Display.h"
#include "velory/platform/x11/X11KeyGrabber.h"
#include "velory/platform/x11/X11KeyboardLanguage.h"
#include "velory/platform/x11/X11KeystrokeInjector.h"
#include "velory/platform/x11/X11ModifierKeyMonitor.h"
#include "velory/platform/x11/X11ModifierState.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace velory::app {
namespace {

class NoModifierKeyMonitor final : public ModifierKeyMonitor {
public:
    bool start(Handler) override { return false; }
    void stop() override {}
};

class NoKeyGrabber final : public KeyGrabber {
public:
    void setHandler(Handler) override {}
    GrabResult grab(QKeyCombination) override { return GrabResult::unavailable; }
    void ungrab(QKeyCombination) override {}
};

class NoKeyboardLanguage final : public KeyboardLanguage {
public:
    std::optional<QString> activeLayoutName() override { return std::nullopt; }
};

}  // namespace

struct PlatformServices::Display {
    x11::DisplayPtr connection;
    std::unique_ptr<wayland::WaylandConnection> wayland;  // in a Wayland session
    std::unique_ptr<QSettingsStore> portalSettings;        // the portal's restore token
};

PlatformServices::PlatformServices() : display_(std::make_unique<Display>()) {
    display_->connection = x11::openDisplay();
    ::Display* display = display_->connection.get();  // null without an X server
    accessibilityTrust_ = std::make_unique<x11::X11AccessibilityTrust>(display);
    keystrokeInjector_ = std::make_unique<x11::X11KeystrokeInjector>(display);
    modifierState_ = std::make_unique<x11::X11ModifierState>(display);
    activeApplication_ = std::make_unique<x11::X11ActiveApplication>(display);
    keyboardLanguage_ = std::make_unique<x11::X11KeyboardLanguage>(display);

    auto* x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11App != nullptr && x11App->connection() != nullptr)
        clipboardReadWatcher_ = std::make_unique<x11::X11ClipboardReadWatcher>(x11App->connection());
    else
        clipboardReadWatcher_ = std::make_unique<NoClipboardReadWatcher>();

    if (display != nullptr)
        keyGrabber_ = std::make_unique<x11::X11KeyGrabber>();
    else
        keyGrabber_ = std::make_unique<NoKeyGrabber>();
    soundPlayer_ = std::make_unique<canberra::CanberraSoundPlayer>();
    microphonePermission_ = std::make_unique<linux_desktop::LinuxMicrophonePermission>();
    pasteClipboard_ = std::make_unique<qt::QtPasteClipboard>(QGuiApplication::clipboard());
    useWaylandBackends();
}

PlatformServices::~PlatformServices() = default;

void PlatformServices::useWaylandBackends() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    display_->wayland = wayland::WaylandConnection::open();
    if (!display_->wayland) return;  // a stale variable: the session is X11's after all
    wayland::WaylandConnection& connection = *display_->wayland;
    // XWayland's keyboard group follows the layout only while an X11 window has the focus,
    // and a Wayland client learns the group only for its own focused window: no answer is
    // better than a stale one, and the dictation takes the language of the settings.
    keyboardLanguage_ = std::make_unique<NoKeyboardLanguage>();

    auto clipboard = std::make_unique<wayland::WaylandDataControlClipboard>(connection, QGuiApplication::clipboard());
    auto injector = std::make_unique<wayland::WaylandVirtualKeyboardInjector>(connection);
    if (clipboard->isAvailable()) {
        clipboardReadWatcher_ = std::make_unique<wayland::WaylandClipboardReadWatcher>(*clipboard);
        pasteClipboard_ = std::move(clipboard);
    }
    // A keystroke needs the clipboard set without focus too: Ctrl+V over a clipboard the
    // toolkit could not set would paste whatever was there before.
    auto* dataControl = dynamic_cast<wayland::WaylandDataControlClipboard*>(pasteClipboard_.get());
    auto clipboardReady = [dataControl] { return dataControl != nullptr && dataControl->isAvailable(); };
    if (!clipboardReady()) {
        accessibilityTrust_ = std::make_unique<wayland::WaylandAccessibilityTrust>([] { return false; });
        return;
    }
    if (injector->isAvailable()) {
        auto* keyboard = injector.get();
        accessibilityTrust_ = std::make_unique<wayland::WaylandAccessibilityTrust>(
            [clipboardReady, keyboard] { return clipboardReady() && keyboard->isAvailable(); });
        keystrokeInjector_ = std::move(injector);
        return;
    }
    // No virtual keyboard for us (KWin, GNOME Shell): the RemoteDesktop portal's, once the
    // user has consented; a token kept from an earlier consent restores it now.
    display_->portalSettings = std::make_unique<QSettingsStore>();
    auto portal = std::make_unique<portal::PortalRemoteDesktopKeyboard>(QDBusConnection::sessionBus(),
                                                                          *display_->portalSettings);
    auto* keyboard = portal.get();
    accessibilityTrust_ = std::make_unique<wayland::WaylandAccessibilityTrust>(
        [clipboardReady, keyboard] { return clipboardReady() && keyboard->isReady(); },
        [keyboard] { keyboard->start(true); });
    keyboard->start(false);
    keystrokeInjector_ = std::move(portal);
}

std::unique_ptr<ModifierKeyMonitor> PlatformServices::makeModifierKeyMonitor() {
    if (!display_->connection) return std::make_unique<NoModifierKeyMonitor>();
    return std::make_unique<x11::X11ModifierKeyMonitor>();
}

std::unique_ptr<NetworkReachability> PlatformServices::makeNetworkReachability() {
    return std::make_unique<qt::QtNetworkReachability>();
}

}  // namespace velory::app
