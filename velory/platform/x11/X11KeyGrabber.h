// X11KeyGrabber: passive key grabs (XGrabKey) on the root window, on a connection of its
// own read by the GUI thread's event loop. Each combination is grabbed four times, with
// and without NumLock and CapsLock, so the lock keys do not hide it. Detectable
// autorepeat is switched on for the connection: a held key repeats presses only, and the
// repeats are dropped, so a hold gives one down and one up.
//
// A grab the server refuses (another client holds the combination) is reported by
// grab() as taken; it never ends the process.
//
// While a window of this application holds the whole keyboard (an open Qt::Popup grabs
// it), the server gives no passive grab its keys: they all go to that window, on Qt's own
// connection. A native event filter on that connection therefore reports a grabbed
// combination arriving there too, and keeps it from the window, as the passive grab would
// have. That connection repeats a held key as release and press pairs; such a pair changes
// nothing. A release is a repeat's when the server still has the key down, or, when the
// event is read after the key went up (a busy machine), when a press of the same key with
// the same server time follows it: the release waits for the events Qt has already read,
// and stands as the key's up only when no such press came. Only when Qt's connection goes
// to the same display as this one.
//
// Created, used and destroyed on the GUI thread.
#pragma once

#include "velory/platform/KeyGrabber.h"
#include "velory/platform/x11/X11Display.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace velory::app::x11 {

class X11KeyGrabber final : public KeyGrabber, private QAbstractNativeEventFilter {
public:
    // `displayName` empty: $DISPLAY. Without an X server every grab fails.
    explicit X11KeyGrabber(std::string displayName = {});
    ~X11KeyGrabber() override;

    void setHandler(Handler handler) override;
    GrabResult grab(QKeyCombination combination) override;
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
    // A key event of either connection; true when it belongs to a grab.
    bool handleKey(unsigned keycode, unsigned state, bool press);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Whether the server has the key down now.
    bool isKeyDown(unsigned keycode);
    // The release on Qt's connection waiting to be told from a repeat's: delivered as the
    // key's up unless the repeat's press came first.
    void settlePendingRelease();

    struct PendingRelease {
        unsigned keycode = 0;
        unsigned state = 0;
        unsigned long time = 0;  // server time of the event
    };

    DisplayPtr display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    bool filtering_ = false;  // installed on Qt's connection
    unsigned numLockMask_ = 0;
    std::map<int, Grab> grabs_;  // by QKeyCombination::toCombined()
    std::optional<PendingRelease> pendingRelease_;
};

}  // namespace velory::app::x11
