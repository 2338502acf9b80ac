#include "velory/platform/x11/X11ModifierKeyMonitor.h"

#include <QSocketNotifier>

#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace velory::app::x11 {

X11ModifierKeyMonitor::X11ModifierKeyMonitor(std::string displayName)
    : displayName_(std::move(displayName)) {}

X11ModifierKeyMonitor::~X11ModifierKeyMonitor() { stop(); }

bool X11ModifierKeyMonitor::start(Handler handler) {
    stop();
    display_ = openDisplay(displayName_);
    if (!display_) return false;
    Display* display = display_.get();
    int event = 0, error = 0;
    int major = 2, minor = 1;  // raw events reach the root window even during grabs from 2.1 on
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        display_.reset();
        return false;
    }
    keycode_ = keycodeFor(display, XK_Super_R);
    if (keycode_ == 0) {
        display_.reset();
        return false;
    }

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    X11ErrorTrap trap(display);
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    if (!trap.sync()) {
        display_.reset();
        return false;
    }

    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    return true;
}

void X11ModifierKeyMonitor::stop() {
    // stop() may run inside the notifier's own signal (a handler that stops the monitor).
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    handler_ = nullptr;
    display_.reset();
}

void X11ModifierKeyMonitor::readEvents() {
    while (display_ && XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
        if (cookie->evtype != XI_RawKeyPress && cookie->evtype != XI_RawKeyRelease) continue;
        if (!XGetEventData(display_.get(), cookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const bool ours = static_cast<unsigned>(raw->detail) == keycode_;
        const bool repeat = (raw->flags & XIKeyRepeat) != 0;
        const bool down = cookie->evtype == XI_RawKeyPress;
        XFreeEventData(display_.get(), cookie);
        if (!ours || repeat) continue;
        // The handler may stop this monitor; the loop ends with the display.
        if (auto handler = handler_) handler(down);
    }
}

}  // namespace velory::app::x11
