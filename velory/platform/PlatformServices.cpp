#include "velory/platform/PlatformServices.h"

#include "VeloryCore/support/Log.h"

#include "velory/platform/canberra/CanberraSoundPlayer.h"
#include "velory/platform/QSettingsStore.h"
#include "velory/platform/dbus/PushToTalkCommand.h"
#include "velory/platform/linux/LinuxMicrophonePermission.h"
#include "velory/platform/portal/PortalKeyGrabber.h"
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
    // First: it tells the portal who we are, which must come before any call of a portal.
    session_ = DesktopSession::detect(QGuiApplication::desktopFileName());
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

    choosePushToTalk(display != nullptr);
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

// Push-to-talk: the key grabber and the key monitor for the session.
void PlatformServices::choosePushToTalk(bool xDisplay) {
    if (session_.isWayland() && session_.globalShortcutsVersion) {
        auto grabber = std::make_unique<portal::PortalKeyGrabber>(
            QDBusConnection::sessionBus(), qtTrId("shortcut.portal_description"), *session_.globalShortcutsVersion);
        pushToTalkRoute_ = {PushToTalkRoute::Kind::portal, grabber.get()};
        keyGrabber_ = std::move(grabber);
    } else {
        // XWayland alone sees keys while one of its own windows has the focus; the command
        // works whichever window has it.
        if (session_.isWayland()) pushToTalkRoute_ = {PushToTalkRoute::Kind::command, nullptr};
        x11KeyMonitor_ = xDisplay;
        if (xDisplay)
            keyGrabber_ = std::make_unique<x11::X11KeyGrabber>();
        else
            keyGrabber_ = std::make_unique<NoKeyGrabber>();
    }
    if (session_.isWayland())
        log::logger("Hotkey")->info("Wayland session: push-to-talk through {}",
                                    pushToTalkRoute_.kind == PushToTalkRoute::Kind::portal
                                        ? "the desktop portal's global shortcuts"
                                        : "velory --push-to-talk and, where XWayland runs, X11 grabs");
    pushToTalkCommand_ = std::make_unique<PushToTalkCommandService>();
    pushToTalkCommand_->registerOn(QDBusConnection::sessionBus());
}

bool PlatformServices::takesPushToTalkCommand() const { return pushToTalkCommand_->isRegistered(); }

std::unique_ptr<ModifierKeyMonitor> PlatformServices::makeModifierKeyMonitor() {
    std::vector<std::unique_ptr<ModifierKeyMonitor>> monitors;
    if (x11KeyMonitor_) monitors.push_back(std::make_unique<x11::X11ModifierKeyMonitor>());
    monitors.push_back(std::make_unique<CommandKeyMonitor>(*pushToTalkCommand_));
    return std::make_unique<JointModifierKeyMonitor>(std::move(monitors));
}

std::unique_ptr<NetworkReachability> PlatformServices::makeNetworkReachability() {
    return std::make_unique<qt::QtNetworkReachability>();
}

}  // namespace velory::app
