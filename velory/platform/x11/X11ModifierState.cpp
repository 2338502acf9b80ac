#include "velory/platform/x11/X11ModifierState.h"

#include <X11/XKBlib.h>

namespace velory::app::x11 {

bool X11ModifierState::modifiersReleased() {
    if (display_ == nullptr) return true;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return true;
    // Alt is Mod1 in every stock keymap; the super key (Mod4) is not tested.
    return (state.mods & (ShiftMask | ControlMask | Mod1Mask)) == 0;
}

}  // namespace velory::app::x11
