// WaylandConnection: this process's own connection to the Wayland compositor, for the
// backends that act outside any window of ours (the clipboard through data-control, the
// paste keystroke through a virtual keyboard). The toolkit's connection cannot serve them:
// Qt sets the clipboard only from a focused surface, and may not be on Wayland at all.
//
// It binds the seat and the protocols those backends use, as the registry offers them,
// and dispatches the compositor's events on the GUI thread as they arrive. Owned by
// PlatformServices (or a test); the backends borrow it and must go first. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace velory::app::wayland {

class WaylandConnection final : public QObject {
    Q_OBJECT

public:
    // Connects to `socket` (a name under XDG_RUNTIME_DIR or an absolute path; empty means
    // WAYLAND_DISPLAY) and learns the globals. Null when no compositor answers.
    static std::unique_ptr<WaylandConnection> open(const QString& socket = {});
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // Each null when the compositor does not offer it.
    wl_seat* seat() const { return seat_; }
    zwlr_data_control_manager_v1* dataControlManager() const { return dataControl_; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() const { return virtualKeyboard_; }

    // False once the compositor has gone or closed the connection on a protocol error:
    // every backend then reports itself unavailable.
    bool isAlive() const { return alive_; }

    // Sends the requests made so far.
    void flush();
    // Sends the requests and waits until the compositor has answered them all, dispatching
    // the events that arrive meanwhile. False when the connection is lost.
    bool roundtrip();

private:
    explicit WaylandConnection(wl_display* display);
    void readEvents();
    void lost();

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* dataControl_ = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboard_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    bool alive_ = true;
};

}  // namespace velory::app::wayland
