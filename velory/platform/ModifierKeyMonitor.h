// ModifierKeyMonitor: watches the right super key (the push-to-talk key) on the whole
// desktop, whichever window has the focus, without taking the key from its destination.
// Only that key is watched: no other key of the desktop is reported, logged or stored.
// Owned by the hotkey manager; created, used and destroyed on the GUI thread.
#pragma once

#include <functional>

namespace velory::app {

class ModifierKeyMonitor {
public:
    // Called on the GUI thread, in the order the key went down and up: true for down.
    using Handler = std::function<void(bool down)>;

    virtual ~ModifierKeyMonitor() = default;

    // False when the platform declined to install the monitor; no event will come.
    virtual bool start(Handler handler) = 0;
    // Removes the monitor; safe twice and without a start.
    virtual void stop() = 0;
};

}  // namespace velory::app
