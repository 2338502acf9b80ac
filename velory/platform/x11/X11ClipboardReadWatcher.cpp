#include "velory/platform/x11/X11ClipboardReadWatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace velory::app::x11 {

X11ClipboardReadWatcher::X11ClipboardReadWatcher(xcb_connection_t* connection) : connection_(connection) {
    resourceMask_ = xcb_get_setup(connection_)->resource_id_mask;
    resourceBase_ = xcb_get_setup(connection_)->resource_id_base;
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    timestamp_ = atom("TIMESTAMP");
    multiple_ = atom("MULTIPLE");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ClipboardReadWatcher::~X11ClipboardReadWatcher() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

std::uint32_t X11ClipboardReadWatcher::atom(const char* name) const {
    const auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const std::uint32_t value = reply->atom;
    std::free(reply);
    return value;
}

void X11ClipboardReadWatcher::arm(std::function<void()> onRead) {
    onRead_ = std::move(onRead);
    focusKnown_ = false;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    if (focus == nullptr) return;
    // 0 is None and 1 is PointerRoot: no one window has the focus.
    if (focus->focus > 1) {
        focusKnown_ = true;
        focusClient_ = focus->focus & ~resourceMask_;
    }
    std::free(focus);
}

void X11ClipboardReadWatcher::disarm() { onRead_ = nullptr; }

bool X11ClipboardReadWatcher::serverSaysWeOwnClipboard() {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
    if (reply == nullptr) return true;  // the toolkit's own view decides
    const bool ours = reply->owner != XCB_NONE && (reply->owner & ~resourceMask_) == resourceBase_;
    std::free(reply);
    return ours;
}

bool X11ClipboardReadWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!onRead_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST) return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->selection != clipboard_) return false;
    // Listing the formats is what clipboard managers and drop targets do first; only a
    // request for the data itself is the paste.
    if (request->target == targets_ || request->target == timestamp_ || request->target == multiple_) return false;
    if (focusKnown_ && (request->requestor & ~resourceMask_) != focusClient_) return false;

    auto onRead = std::move(onRead_);
    onRead_ = nullptr;
    // Qt answers the request after this filter returns; the report waits behind it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(onRead), Qt::QueuedConnection);
    return false;
}

}  // namespace velory::app::x11
