// PlatformServices: the one place that builds the desktop backends of the application's
// ports and holds them for the run. On an X11 session the X11 backends are used; without
// an X display (a Wayland session without XWayland, a headless run) the ports answer as a
// desktop that cannot paste or watch keys would: not trusted, no monitor, no grabs. In a
// Wayland session the paste goes through the compositor where it offers the protocols for
// it (data-control for the clipboard, a virtual keyboard or the RemoteDesktop portal for
// Ctrl+V); where it does not, the text stays on the clipboard, since X11's keystrokes would
// reach XWayland alone.
//
// Push-to-talk follows the session (DesktopSession): on X11 the X11 grabs and key monitor;
// in a Wayland session the desktop portal's global shortcuts where the bus offers them,
// otherwise the X11 ones where XWayland runs (they see XWayland's windows alone). In every
// session `velory --push-to-talk press|release` reaches the running instance as the
// push-to-talk key.
//
// Created on the GUI thread after the QGuiApplication, destroyed before it.
#pragma once

#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/ActiveApplication.h"
#include "velory/platform/ClipboardReadWatcher.h"
#include "velory/platform/DesktopSession.h"
#include "velory/platform/DesktopShortcuts.h"
#include "velory/platform/KeyGrabber.h"
#include "velory/platform/KeyboardLanguage.h"
#include "velory/platform/KeystrokeInjector.h"
#include "velory/platform/MicrophonePermission.h"
#include "velory/platform/ModifierKeyMonitor.h"
#include "velory/platform/ModifierState.h"
#include "velory/platform/NetworkReachability.h"
#include "velory/platform/PasteClipboard.h"
#include "velory/platform/SoundPlayer.h"

#include <memory>

namespace velory::app {

class PushToTalkCommandService;

class PlatformServices {
public:
    PlatformServices();
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    AccessibilityTrust& accessibilityTrust() { return *accessibilityTrust_; }
    KeystrokeInjector& keystrokeInjector() { return *keystrokeInjector_; }
    ModifierState& modifierState() { return *modifierState_; }
    ActiveApplication& activeApplication() { return *activeApplication_; }
    PasteClipboard& pasteClipboard() { return *pasteClipboard_; }
    ClipboardReadWatcher& clipboardReadWatcher() { return *clipboardReadWatcher_; }
    KeyboardLanguage& keyboardLanguage() { return *keyboardLanguage_; }
    KeyGrabber& keyGrabber() { return *keyGrabber_; }
    SoundPlayer& soundPlayer() { return *soundPlayer_; }
    MicrophonePermission& microphonePermission() { return *microphonePermission_; }
    const DesktopSession& desktopSession() const { return session_; }
    const PushToTalkRoute& pushToTalkRoute() const { return pushToTalkRoute_; }
    // Whether `velory --push-to-talk` reaches this instance (it holds the name on the bus).
    bool takesPushToTalkCommand() const;

    // Made new for each owner: the hotkey manager's monitor, the network monitor's source.
    std::unique_ptr<ModifierKeyMonitor> makeModifierKeyMonitor();
    std::unique_ptr<NetworkReachability> makeNetworkReachability();

private:
    void useWaylandBackends();
    void choosePushToTalk(bool xDisplay);

    struct Display;
    std::unique_ptr<Display> display_;
    DesktopSession session_;
    PushToTalkRoute pushToTalkRoute_;
    std::unique_ptr<PushToTalkCommandService> pushToTalkCommand_;
    bool x11KeyMonitor_ = false;
    std::unique_ptr<AccessibilityTrust> accessibilityTrust_;
    std::unique_ptr<KeystrokeInjector> keystrokeInjector_;
    std::unique_ptr<ModifierState> modifierState_;
    std::unique_ptr<ActiveApplication> activeApplication_;
    std::unique_ptr<PasteClipboard> pasteClipboard_;  // before the watcher, which may borrow it
    std::unique_ptr<ClipboardReadWatcher> clipboardReadWatcher_;
    std::unique_ptr<KeyboardLanguage> keyboardLanguage_;
    std::unique_ptr<KeyGrabber> keyGrabber_;
    std::unique_ptr<SoundPlayer> soundPlayer_;
    std::unique_ptr<MicrophonePermission> microphonePermission_;
};

}  // namespace velory::app
