#include "velory/platform/x11/X11KeystrokeInjector.h"

#include "velory/platform/x11/X11Display.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velory::app::x11 {

bool X11KeystrokeInjector::postPaste() {
    if (display_ == nullptr) return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) return false;
    const unsigned control = keycodeFor(display_, XK_Control_L);
    const unsigned v = keycodeFor(display_, XK_v);
    if (control == 0 || v == 0) return false;

    X11ErrorTrap trap(display_);
    // The target must see Control alone: a Shift the user still holds would turn the
    // paste into another command.
    releaseHeldModifiers();
    bool posted = XTestFakeKeyEvent(display_, control, True, CurrentTime) != 0;
    posted = posted && XTestFakeKeyEvent(display_, v, True, CurrentTime) != 0;
    // Both keys go up whatever happened, so a half-posted keystroke leaves nothing held.
    posted = XTestFakeKeyEvent(display_, v, False, CurrentTime) != 0 && posted;
    posted = XTestFakeKeyEvent(display_, control, False, CurrentTime) != 0 && posted;
    return trap.sync() && posted;
}

void X11KeystrokeInjector::releaseHeldModifiers() {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (map == nullptr) return;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    XFreeModifiermap(map);
}

}  // namespace velory::app::x11
