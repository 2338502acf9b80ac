// X11KeyGrabber: passive key grabs (XGrabKey) on the root window, on a connection of its
// own read by the GUI thread's event loop. Each combination is grabbed four times, with
// and without NumLock and CapsLock, so the lock keys do not hide it. Detectable
// autorepeat is switched on for the connection: a held key repeats presses only, and the
// repeats are dropped, so a hold gives one down and one up.
//
// A grab the server refuses (another client holds the combination) is reported by
// grab() returning false; it never ends the process. Created, used and destroyed on the
// GUI thread.
#pragma once

#include "velory/platform/KeyGrabber.h"
#include "velory/platform/x11/X11Display.h"

#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace velory::app::x11 {

class X11KeyGrabber final : public KeyGrabber {
public:
    // `displayName` empty: $DISPLAY. Without an X server every grab fails.
    explicit X11KeyGrabber(std::string displayName = {});
    ~X11KeyGrabber() override;

    void setHandler(Handler handler) override;
    bool grab(QKeyCombination combination) override;
    void ungrab(QKeyCombination combination) override;

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        bool down = false;
    };

    bool toX11(QKeyCombination combination, unsigned& keycode, unsigned& modifiers) const;
    void readEvents();
    void readQueuedLater();

    DisplayPtr display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    unsigned numLockMask_ = 0;
    std::map<int, Grab> grabs_;  // by QKeyCombination::toCombined()
};

}  // namespace velory::app::x11
