// KeyGrabber: system-wide registration of key combinations, the platform half of the
// global shortcut service. A grabbed combination is reported whichever window has the
// keyboard, this application's own too, also while one of its windows holds the whole
// keyboard (an open popup). Owned by that service; GUI thread only.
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

    enum class GrabResult {
        grabbed,
        taken,        // another application holds the combination
        unavailable,  // no key for it in the keymap, or no desktop that grabs keys
    };

    virtual void setHandler(Handler handler) = 0;
    // Anything but `grabbed`: nothing is delivered for the combination.
    virtual GrabResult grab(QKeyCombination combination) = 0;
    virtual void ungrab(QKeyCombination combination) = 0;
};

}  // namespace velory::app
