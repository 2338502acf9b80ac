#include "velory/platform/x11/X11Display.h"

#include <X11/Xlib.h>

namespace velory::app::x11 {

struct X11ErrorTrapHandler {
    // The trap that currently collects errors (GUI thread only, never nested), and the
    // handler it replaced.
    static inline X11ErrorTrap* active = nullptr;
    static inline XErrorHandler previous = nullptr;

    static int handle(Display* display, XErrorEvent* event) {
        if (active != nullptr && display == active->display_) {
            if (active->errorCode_ == 0) active->errorCode_ = event->error_code;
            return 0;
        }
        // Another connection's error (Qt's own, when it talks through Xlib) keeps its
        // handling.
        return previous != nullptr ? previous(display, event) : 0;
    }
};

void DisplayCloser::operator()(Display* display) const noexcept { XCloseDisplay(display); }

DisplayPtr openDisplay(const std::string& name) {
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display_, False);
    X11ErrorTrapHandler::active = this;
    X11ErrorTrapHandler::previous = XSetErrorHandler(&X11ErrorTrapHandler::handle);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(X11ErrorTrapHandler::previous);
    X11ErrorTrapHandler::active = nullptr;
    X11ErrorTrapHandler::previous = nullptr;
}

bool X11ErrorTrap::sync() {
    XSync(display_, False);
    return !failed();
}

unsigned keycodeFor(Display* display, unsigned long keysym) {
    return XKeysymToKeycode(display, keysym);
}

}  // namespace velory::app::x11
