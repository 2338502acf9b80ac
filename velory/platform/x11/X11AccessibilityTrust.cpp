#include "velory/platform/x11/X11AccessibilityTrust.h"

#include <X11/extensions/XTest.h>

namespace velory::app::x11 {

bool X11AccessibilityTrust::isTrusted() {
    if (display_ == nullptr) return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) == True;
}

}  // namespace velory::app::x11
