// WaylandDataControlClipboard: the paste service's clipboard in a Wayland session, through
// the compositor's data-control protocol (zwlr_data_control_manager_v1), which sets and
// reads the seat's selection without a focused surface. The dictated text and the restored
// snapshot are sources of ours that answer each read from memory; another client's
// selection is read format by format through pipes.
//
// A read of our source is also how the compositor tells that the target has taken the
// text: the read handler (WaylandClipboardReadWatcher) hears of it once the answer has
// gone out. The protocol does not say which client read, so a clipboard manager's read
// after the keystroke counts too.
//
// Owned by PlatformServices (or a test) beside the connection it borrows. GUI thread only.
#pragma once

#include "velory/platform/PasteClipboard.h"
#include "velory/platform/qt/QtPasteClipboard.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QClipboard;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace velory::app::wayland {

class WaylandConnection;

class WaylandDataControlClipboard final : public PasteClipboard {
public:
    // `toolkit` is the application's own clipboard, when Qt runs on this compositor: while
    // it owns the selection its data is taken from Qt, which could not answer a read of
    // ours while this thread waits for it. May be null.
    WaylandDataControlClipboard(WaylandConnection& connection, QClipboard* toolkit);
    ~WaylandDataControlClipboard() override;
    WaylandDataControlClipboard(const WaylandDataControlClipboard&) = delete;
    WaylandDataControlClipboard& operator=(const WaylandDataControlClipboard&) = delete;

    // False when the compositor offers no data-control or the connection is gone.
    bool isAvailable() const;

    Snapshot snapshot() override;
    void writeText(const QString& text) override;
    bool holdsWrittenText() override;
    void restore(const Snapshot& snapshot) override;

    // The formats the seat's selection offers now, as the compositor last told us.
    QStringList offeredFormats() const;

    // Called on the GUI thread, from a later turn of the event loop, after a read of the
    // dictated text has been answered. Empty to stop.
    void setReadHandler(std::function<void()> handler);

    struct Offer;
    struct Source;

private:
    void setSelection(std::unique_ptr<Source> source);
    // The selection's data in `format`; absent when its owner stalled.
    std::optional<QByteArray> receive(const QString& format);
    void answer(Source& source, const char* format, int fd);

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onFinished(void* data, zwlr_data_control_device_v1*);
    static void onPrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onOfferFormat(void* data, zwlr_data_control_offer_v1* offer, const char* format);
    static void onSend(void* data, zwlr_data_control_source_v1* source, const char* format, int32_t fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1* source);

    WaylandConnection& connection_;
    qt::QtPasteClipboard toolkit_;
    QClipboard* toolkitClipboard_;
    zwlr_data_control_device_v1* device_ = nullptr;
    // Offers announced but not yet made the selection, and the one that is.
    std::vector<std::unique_ptr<Offer>> announced_;
    std::unique_ptr<Offer> selection_;
    // Our source while it is the selection; null once another client has replaced it.
    std::unique_ptr<Source> ours_;
    std::function<void()> readHandler_;
};

}  // namespace velory::app::wayland
