#include "velory/platform/wayland/WaylandConnection.h"

#include "VeloryCore/support/Log.h"

#include <wayland-client.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>
#include <QSocketNotifier>

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace velory::app::wayland {

std::unique_ptr<WaylandConnection> WaylandConnection::open(const QString& socket) {
    const QByteArray name = socket.toLocal8Bit();
    wl_display* display = wl_display_connect(socket.isEmpty() ? nullptr : name.constData());
    if (display == nullptr) return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // The first roundtrip brings the globals; the second the answers to their binding.
    if (!connection->roundtrip() || !connection->roundtrip()) return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal, &WaylandConnection::onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
}

WaylandConnection::~WaylandConnection() {
    delete notifier_;
    if (virtualKeyboard_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboard_);
    if (dataControl_ != nullptr) zwlr_data_control_manager_v1_destroy(dataControl_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandConnection::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    // Version 1 of each is all the backends use; the first seat is the user's.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && self->dataControl_ == nullptr) {
        self->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               self->virtualKeyboard_ == nullptr) {
        self->virtualKeyboard_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    (void)version;
}

void WaylandConnection::onGlobalRemove(void*, wl_registry*, uint32_t) {
    // A seat or manager going away mid-run makes its next request fail on the compositor's
    // side, which closes the connection; the backends then report unavailable.
}

void WaylandConnection::flush() {
    if (!alive_) return;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost();
}

bool WaylandConnection::roundtrip() {
    if (!alive_) return false;
    if (wl_display_roundtrip(display_) < 0) lost();
    return alive_;
}

void WaylandConnection::readEvents() {
    if (!alive_) return;
    // The fd said readable: read what came without blocking, then dispatch it all.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return lost();
    }
    wl_display_flush(display_);
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        if (wl_display_read_events(display_) < 0) return lost();
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) lost();
}

void WaylandConnection::lost() {
    if (!alive_) return;
    alive_ = false;
    notifier_->setEnabled(false);
    const int error = wl_display_get_error(display_);
    log::logger("Platform")->error("The connection to the Wayland compositor ended: {}", std::strerror(error));
}

}  // namespace velory::app::wayland
