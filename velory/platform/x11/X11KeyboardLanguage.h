// X11KeyboardLanguage: the name of the active XKB group ("English (US)"), as the keyboard
// settings of the desktop show it. GUI thread; the display must outlive it.
#pragma once

#include "velory/platform/x11/X11Display.h"
#include "velory/platform/KeyboardLanguage.h"

namespace velory::app::x11 {

class X11KeyboardLanguage final : public KeyboardLanguage {
public:
    explicit X11KeyboardLanguage(Display* display) : display_(display) {}
    std::optional<QString> activeLayoutName() override;

private:
    Display* display_;
};

}  // namespace velory::app::x11
