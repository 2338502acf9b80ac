// KeystrokeInjector: posts the paste keystroke into whatever window has the keyboard focus.
// GUI thread.
#pragma once

namespace velory::app {

class KeystrokeInjector {
public:
    virtual ~KeystrokeInjector() = default;

    // Posts the paste key combination with the paste modifier alone: modifier keys still
    // held are let go first and not pressed again. True when the whole keystroke was
    // posted; false when it could not be (no key for it in the keymap, a refused request),
    // and then nothing is left pressed.
    virtual bool postPaste() = 0;
};

}  // namespace velory::app
