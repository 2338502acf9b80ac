// ModifierState: the modifier keys held on the whole desktop right now, whichever window
// has the focus. The dictation controller waits for them to be released before pasting.
// GUI thread.
#pragma once

namespace velory::app {

class ModifierState {
public:
    virtual ~ModifierState() = default;

    // True when none of Shift, Control and Alt is held. The super key is not tested.
    virtual bool modifiersReleased() = 0;
};

}  // namespace velory::app
