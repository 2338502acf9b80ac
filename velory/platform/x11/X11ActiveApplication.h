// X11ActiveApplication: the WM_CLASS class of the active window: the window manager's
// _NET_ACTIVE_WINDOW, or without a window manager the top-level window that holds the
// input focus. GUI thread; the display must outlive it.
#pragma once

#include "velory/platform/x11/X11Display.h"
#include "velory/platform/ActiveApplication.h"

namespace velory::app::x11 {

class X11ActiveApplication final : public ActiveApplication {
public:
    explicit X11ActiveApplication(Display* display) : display_(display) {}
    std::optional<QString> name() override;

private:
    unsigned long activeWindow();
    std::optional<QString> classOf(unsigned long window);

    Display* display_;
};

}  // namespace velory::app::x11
