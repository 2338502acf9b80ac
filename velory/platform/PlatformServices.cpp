#include "velory/platform/PlatformServices.h"

#include "velory/platform/canberra/CanberraSoundPlayer.h"
#include "velory/platform/linux/LinuxMicrophonePermission.h"
#include "velory/platform/qt/QtNetworkReachability.h"
#include "velory/platform/x11/X11AccessibilityTrust.h"
#include "velory/platform/x11/X11ActiveApplication.h"
#include "velory/platform/x11/X11ClipboardReadWatcher.h"
#include "velory/platform/x11/X11Display.h"
#include "velory/platform/x11/X11KeyGrabber.h"
#include "velory/platform/x11/X11KeyboardLanguage.h"
#include "velory/platform/x11/X11KeystrokeInjector.h"
#include "velory/platform/x11/X11ModifierKeyMonitor.h"
#include "velory/platform/x11/X11ModifierState.h"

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

}  // namespace

struct PlatformServices::Display {
    x11::DisplayPtr connection;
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
}

PlatformServices::~PlatformServices() = default;

std::unique_ptr<ModifierKeyMonitor> PlatformServices::makeModifierKeyMonitor() {
    if (!display_->connection) return std::make_unique<NoModifierKeyMonitor>();
    return std::make_unique<x11::X11ModifierKeyMonitor>();
}

std::unique_ptr<NetworkReachability> PlatformServices::makeNetworkReachability() {
    return std::make_unique<qt::QtNetworkReachability>();
}

}  // namespace velory::app
