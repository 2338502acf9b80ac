// X11ModifierKeyMonitor: XInput2 raw key events on the root window, on a connection of its
// own read by the GUI thread's event loop. Raw events are copies: the key still goes to
// the window that has the focus. Every other key of the desktop passes through here
// unseen: events of other keycodes are dropped at once and never kept.
//
// Created, started, stopped and destroyed on the GUI thread.
#pragma once

#include "velory/platform/ModifierKeyMonitor.h"
#include "velory/platform/x11/X11Display.h"

#include <memory>
#include <string>

class QSocketNotifier;

namespace velory::app::x11 {

class X11ModifierKeyMonitor final : public ModifierKeyMonitor {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11ModifierKeyMonitor(std::string displayName = {});
    ~X11ModifierKeyMonitor() override;

    bool start(Handler handler) override;
    void stop() override;

private:
    void readEvents();

    std::string displayName_;
    DisplayPtr display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    int xiOpcode_ = 0;
    unsigned keycode_ = 0;
};

}  // namespace velory::app::x11
