// KeyGrabber: system-wide registration of key combinations, the platform half of the
// global shortcut service. Owned by that service; GUI thread only.
#pragma once

#include <QKeyCombination>

#include <functional>

namespace velory::app {

class KeyGrabber {
public:
    // Called on the GUI thread: true when a grabbed combination went down, false when it
    // came up. A combination held down gives one down however long the key repeats.
    using Handler = std::function<void(QKeyCombination, bool down)>;

    virtual ~KeyGrabber() = default;

    virtual void setHandler(Handler handler) = 0;
    // False when the combination cannot be registered: no key for it in the keymap, or
    // another application holds it. Nothing is delivered for it then.
    virtual bool grab(QKeyCombination combination) = 0;
    virtual void ungrab(QKeyCombination combination) = 0;
};

}  // namespace velory::app
