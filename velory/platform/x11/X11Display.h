// X11Display: one Xlib connection to the X server, owned by whoever opened it, and the
// error trap that keeps a refused request from ending the process. Xlib's default error
// handler exits, and a window can vanish between two requests (the active window closes,
// another client holds a key combination), so every request whose error we expect runs
// inside an X11ErrorTrap.
//
// Xlib connections are not thread-safe here (XInitThreads is not called): each one is used
// on the GUI thread only, as every X11 backend of the application is.
#pragma once

#include <memory>
#include <string>

// Xlib's display, declared without Xlib.h: its macros (None, Bool, Status, KeyPress...)
// break Qt's headers, so only .cpp files include it, after Qt's.
struct _XDisplay;
using Display = _XDisplay;

namespace velory::app::x11 {

struct DisplayCloser {
    void operator()(Display* display) const noexcept;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display named `name`, or $DISPLAY when empty; null when there is no X server.
DisplayPtr openDisplay(const std::string& name = {});

// Collects the errors of the requests made while it lives instead of letting Xlib's
// handler act on them. `sync()` waits until the server has answered everything sent so
// far, so errors of earlier requests are in `failed()` afterwards. Errors of other
// connections during the trap go on to the handler that was installed before. Traps may
// not be nested and are used on the GUI thread only.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // XSync, then whether any request of this connection failed since the trap began.
    bool sync();
    bool failed() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }

private:
    friend struct X11ErrorTrapHandler;

    Display* display_;
    int errorCode_ = 0;
};

// The X11 keycode that produces `keysym` in the current keymap; 0 when none does.
unsigned keycodeFor(Display* display, unsigned long keysym);

}  // namespace velory::app::x11
