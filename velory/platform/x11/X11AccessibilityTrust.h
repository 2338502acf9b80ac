// X11AccessibilityTrust: on X11 any client may post keystrokes through the XTest
// extension, so the process is trusted exactly when the server offers XTest. Without a
// display, or on a server started without XTest, it is not. GUI thread.
#pragma once

#include "velory/platform/x11/X11Display.h"
#include "velory/platform/AccessibilityTrust.h"

namespace velory::app::x11 {

class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    // `display` may be null; it must outlive this object.
    explicit X11AccessibilityTrust(Display* display) : display_(display) {}
    bool isTrusted() override;

private:
    Display* display_;
};

}  // namespace velory::app::x11
