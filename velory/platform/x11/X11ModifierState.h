// X11ModifierState: the modifiers of the core keyboard from the XKB state, the same for
// every window of the desktop. GUI thread; the display must outlive it.
#pragma once

#include "velory/platform/x11/X11Display.h"
#include "velory/platform/ModifierState.h"

namespace velory::app::x11 {

class X11ModifierState final : public ModifierState {
public:
    explicit X11ModifierState(Display* display) : display_(display) {}
    bool modifiersReleased() override;

private:
    Display* display_;
};

}  // namespace velory::app::x11
