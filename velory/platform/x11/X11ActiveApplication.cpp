#include "velory/platform/x11/X11ActiveApplication.h"

#include "velory/platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace velory::app::x11 {

std::optional<QString> X11ActiveApplication::name() {
    if (display_ == nullptr) return std::nullopt;
    // The window may close between any two requests.
    X11ErrorTrap trap(display_);
    const Window window = activeWindow();
    if (window == None) return std::nullopt;
    return classOf(window);
}

unsigned long X11ActiveApplication::activeWindow() {
    const Window root = DefaultRootWindow(display_);
    const Atom activeAtom = XInternAtom(display_, "_NET_ACTIVE_WINDOW", True);
    if (activeAtom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, root, activeAtom, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success) {
            Window active = None;
            if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
                active = *reinterpret_cast<Window*>(data);
            if (data != nullptr) XFree(data);
            if (active != None) return active;
        }
    }
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    return focus;
}

std::optional<QString> X11ActiveApplication::classOf(unsigned long window) {
    const Window root = DefaultRootWindow(display_);
    // The focus may sit on a child of the application's top-level window; the class hint
    // is on the top-level one.
    while (window != None && window != root) {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint) != 0) {
            std::optional<QString> name;
            if (hint.res_class != nullptr && hint.res_class[0] != '\0')
                name = QString::fromUtf8(hint.res_class);
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
            return name;
        }
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) == 0) return std::nullopt;
        if (children != nullptr) XFree(children);
        window = parent;
    }
    return std::nullopt;
}

}  // namespace velory::app::x11
