// X11ClipboardReadWatcher: sees the CLIPBOARD SelectionRequest events that reach this
// process's Qt connection, before Qt answers them, and reports the first read of the data
// by the client that had the keyboard focus at the keystroke. The report is queued, so it
// runs after Qt has sent its answer.
//
// Clients are told apart by the resource-id base of their windows (the server gives each
// client its own base under the setup's resource_id_mask): the focused window and the
// requestor window of the read must share it. When the focus cannot be told (none, or the
// pointer root), a read by any client counts.
//
// Lives on the GUI thread of a QGuiApplication running on xcb; created where the
// backends are built and held for the run.
#pragma once

#include "velory/platform/ClipboardReadWatcher.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

struct xcb_connection_t;

namespace velory::app::x11 {

class X11ClipboardReadWatcher final : public ClipboardReadWatcher, private QAbstractNativeEventFilter {
public:
    // `connection` is Qt's own connection (QNativeInterface::QX11Application).
    explicit X11ClipboardReadWatcher(xcb_connection_t* connection);
    ~X11ClipboardReadWatcher() override;

    void arm(std::function<void()> onRead) override;
    void disarm() override;
    bool serverSaysWeOwnClipboard() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    std::uint32_t atom(const char* name) const;

    xcb_connection_t* connection_;
    std::uint32_t resourceMask_ = 0;
    std::uint32_t resourceBase_ = 0;  // this connection's own client
    std::uint32_t clipboard_ = 0, targets_ = 0, timestamp_ = 0, multiple_ = 0;
    std::function<void()> onRead_;
    bool focusKnown_ = false;
    std::uint32_t focusClient_ = 0;
};

}  // namespace velory::app::x11
