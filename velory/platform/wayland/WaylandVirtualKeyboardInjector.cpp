#include "velory/platform/wayland/WaylandVirtualKeyboardInjector.h"

#include "velory/platform/wayland/WaylandConnection.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velory::app::wayland {
namespace {

struct XkbContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

WaylandVirtualKeyboardInjector::WaylandVirtualKeyboardInjector(WaylandConnection& connection)
    : connection_(connection) {
    if (connection_.virtualKeyboardManager() == nullptr || connection_.seat() == nullptr) return;

    // A plain US keymap from the system's XKB data: KEY_LEFTCTRL and KEY_V are Control and
    // "v" in it, which is all a paste needs.
    std::unique_ptr<xkb_context, XkbContextFree> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context) return;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, XkbKeymapFree> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return;
    const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL);
    if (control == XKB_MOD_INVALID) return;
    controlMask_ = 1u << control;

    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     &std::free);
    if (!text) return;
    const std::size_t size = std::strlen(text.get()) + 1;  // the terminating NUL is part of it
    const int fd = ::memfd_create("velory-keymap", MFD_CLOEXEC);
    if (fd < 0) return;
    bool written = true;
    for (std::size_t done = 0; done < size && written;) {
        const ssize_t wrote = ::write(fd, text.get() + done, size - done);
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
        else
            written = false;
    }
    if (written) {
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection_.virtualKeyboardManager(),
                                                                             connection_.seat());
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    }
    ::close(fd);  // the request carries its own copy of the descriptor
    // A compositor that refuses virtual keyboards to this client closes the connection
    // here; better to learn that now than at the first paste.
    connection_.roundtrip();
}

WaylandVirtualKeyboardInjector::~WaylandVirtualKeyboardInjector() {
    if (keyboard_ != nullptr) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        connection_.flush();
    }
}

bool WaylandVirtualKeyboardInjector::isAvailable() const { return keyboard_ != nullptr && connection_.isAlive(); }

bool WaylandVirtualKeyboardInjector::postPaste() {
    if (!isAvailable()) return false;
    const std::uint32_t time = nowMs();
    zwp_virtual_keyboard_v1_key(keyboard_, time, KEY_LEFTCTRL, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, controlMask_, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(keyboard_, time, KEY_V, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, time, KEY_V, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_key(keyboard_, time, KEY_LEFTCTRL, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    // Sent, not waited for: the target's read of the clipboard may follow at once, and the
    // paste service listens for it only once this has returned. A connection lost on the
    // way means nothing was posted.
    connection_.flush();
    return connection_.isAlive();
}

}  // namespace velory::app::wayland
