// X11KeystrokeInjector: posts Ctrl+V through XTest into the window that has the focus,
// as if typed on the keyboard. GUI thread; the display must outlive it.
#pragma once

#include "velory/platform/x11/X11Display.h"
#include "velory/platform/KeystrokeInjector.h"

namespace velory::app::x11 {

class X11KeystrokeInjector final : public KeystrokeInjector {
public:
    explicit X11KeystrokeInjector(Display* display) : display_(display) {}
    bool postPaste() override;

private:
    void releaseHeldModifiers();

    Display* display_;
};

}  // namespace velory::app::x11
