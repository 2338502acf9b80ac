// WaylandVirtualKeyboardInjector: posts Ctrl+V through a virtual keyboard of the
// compositor (zwp_virtual_keyboard_v1), as wlroots compositors such as sway offer it. The
// keyboard carries its own US keymap, so the keys mean Ctrl and V whatever the user's
// layout; the compositor hands that keymap to the focused client with the keys, and the
// user's held modifiers belong to the physical keyboard, not to this one.
//
// GUI thread; the connection must outlive it.
#pragma once

#include "velory/platform/KeystrokeInjector.h"

#include <cstdint>

struct zwp_virtual_keyboard_v1;

namespace velory::app::wayland {

class WaylandConnection;

class WaylandVirtualKeyboardInjector final : public KeystrokeInjector {
public:
    explicit WaylandVirtualKeyboardInjector(WaylandConnection& connection);
    ~WaylandVirtualKeyboardInjector() override;
    WaylandVirtualKeyboardInjector(const WaylandVirtualKeyboardInjector&) = delete;
    WaylandVirtualKeyboardInjector& operator=(const WaylandVirtualKeyboardInjector&) = delete;

    // True while the keyboard exists with its keymap and the connection lives.
    bool isAvailable() const;
    bool postPaste() override;

private:
    WaylandConnection& connection_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    std::uint32_t controlMask_ = 0;
};

}  // namespace velory::app::wayland
