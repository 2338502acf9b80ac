#include "velory/platform/wayland/WaylandDataControlClipboard.h"

#include "velory/platform/wayland/WaylandConnection.h"

#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

#include <QClipboard>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace velory::app::wayland {
namespace {

// How long a read or write of clipboard data may stall before it is given up: a client
// that never answers must not hold the GUI thread.
constexpr int kTransferStallMs = 2000;

// The names plain text goes by: MIME types for Wayland clients, the X11 atoms for the
// X clients XWayland bridges to.
const char* const kTextFormats[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

}  // namespace

// Each owns its proxy and lives at one address (the proxy's listener data) until it goes.
struct WaylandDataControlClipboard::Offer {
    explicit Offer(zwlr_data_control_offer_v1* proxy) : proxy(proxy) {}
    ~Offer() { zwlr_data_control_offer_v1_destroy(proxy); }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    zwlr_data_control_offer_v1* proxy;
    QStringList formats;
};

struct WaylandDataControlClipboard::Source {
    Source(WaylandDataControlClipboard* owner, Snapshot data, bool dictated)
        : owner(owner), data(std::move(data)), dictated(dictated) {}
    ~Source() {
        if (proxy != nullptr) zwlr_data_control_source_v1_destroy(proxy);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    WaylandDataControlClipboard* owner;
    Snapshot data;
    bool dictated;
    zwlr_data_control_source_v1* proxy = nullptr;
};

WaylandDataControlClipboard::WaylandDataControlClipboard(WaylandConnection& connection, QClipboard* toolkit)
    : connection_(connection), toolkit_(toolkit), toolkitClipboard_(toolkit) {
    if (connection_.dataControlManager() == nullptr || connection_.seat() == nullptr) return;
    static const zwlr_data_control_device_v1_listener listener = {
        &WaylandDataControlClipboard::onDataOffer, &WaylandDataControlClipboard::onSelection,
        &WaylandDataControlClipboard::onFinished, &WaylandDataControlClipboard::onPrimarySelection};
    device_ = zwlr_data_control_manager_v1_get_data_device(connection_.dataControlManager(), connection_.seat());
    zwlr_data_control_device_v1_add_listener(device_, &listener, this);
    // The current selection arrives at once: learn it before the first paste.
    connection_.roundtrip();
}

WaylandDataControlClipboard::~WaylandDataControlClipboard() {
    ours_.reset();
    selection_.reset();
    announced_.clear();
    if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
    connection_.flush();
}

bool WaylandDataControlClipboard::isAvailable() const { return device_ != nullptr && connection_.isAlive(); }

QStringList WaylandDataControlClipboard::offeredFormats() const {
    if (ours_) {
        QStringList formats;
        for (const auto& [format, bytes] : ours_->data) formats << format;
        return formats;
    }
    return selection_ ? selection_->formats : QStringList{};
}

void WaylandDataControlClipboard::setReadHandler(std::function<void()> handler) { readHandler_ = std::move(handler); }

PasteClipboard::Snapshot WaylandDataControlClipboard::snapshot() {
    if (!isAvailable() || !connection_.roundtrip()) return {};
    // Our own source answers from memory: asking the compositor would have it ask us back.
    if (ours_) return ours_->data;
    if (toolkitClipboard_ != nullptr && toolkitClipboard_->ownsClipboard()) return toolkit_.snapshot();
    Snapshot snapshot;
    if (!selection_) return snapshot;
    const QStringList formats = selection_->formats;
    for (const QString& format : formats) {
        if (std::any_of(snapshot.begin(), snapshot.end(), [&](const auto& item) { return item.first == format; }))
            continue;
        std::optional<QByteArray> bytes = receive(format);
        // An owner that stalled on one format would stall on the next: what was read is kept.
        if (!bytes) break;
        if (!bytes->isEmpty()) snapshot.emplace_back(format, std::move(*bytes));
    }
    return snapshot;
}

void WaylandDataControlClipboard::writeText(const QString& text) {
    auto source = std::make_unique<Source>(this, Snapshot{}, true);
    const QByteArray utf8 = text.toUtf8();
    for (const char* format : kTextFormats) source->data.emplace_back(QString::fromLatin1(format), utf8);
    setSelection(std::move(source));
}

bool WaylandDataControlClipboard::holdsWrittenText() {
    // The compositor is asked: another client's copy a moment ago may still be on its way.
    if (!isAvailable() || !connection_.roundtrip()) return false;
    return ours_ && ours_->dictated;
}

void WaylandDataControlClipboard::restore(const Snapshot& snapshot) {
    if (snapshot.empty()) return;
    setSelection(std::make_unique<Source>(this, snapshot, false));
}

void WaylandDataControlClipboard::setSelection(std::unique_ptr<Source> source) {
    if (!isAvailable()) return;
    static const zwlr_data_control_source_v1_listener listener = {&WaylandDataControlClipboard::onSend,
                                                                  &WaylandDataControlClipboard::onCancelled};
    source->proxy = zwlr_data_control_manager_v1_create_data_source(connection_.dataControlManager());
    zwlr_data_control_source_v1_add_listener(source->proxy, &listener, source.get());
    for (const auto& [format, bytes] : source->data)
        zwlr_data_control_source_v1_offer(source->proxy, format.toUtf8().constData());
    zwlr_data_control_device_v1_set_selection(device_, source->proxy);
    // The source it replaces hears "cancelled" from the compositor; ours is gone already.
    ours_ = std::move(source);
    connection_.flush();
}

std::optional<QByteArray> WaylandDataControlClipboard::receive(const QString& format) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return QByteArray();
    zwlr_data_control_offer_v1_receive(selection_->proxy, format.toUtf8().constData(), fds[1]);
    ::close(fds[1]);
    connection_.flush();
    std::optional<QByteArray> bytes(std::in_place);
    char buffer[16384];
    for (;;) {
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, kTransferStallMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            bytes.reset();  // a stalled writer gives nothing rather than a part
            break;
        }
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes->append(buffer, static_cast<qsizetype>(got));
    }
    ::close(fds[0]);
    return bytes;
}

void WaylandDataControlClipboard::answer(Source& source, const char* format, int fd) {
    const QString wanted = QString::fromUtf8(format);
    const auto found = std::find_if(source.data.begin(), source.data.end(),
                                    [&](const auto& item) { return item.first == wanted; });
    if (found != source.data.end()) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        const QByteArray& bytes = found->second;
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
            if (wrote > 0) {
                sent += wrote;
                continue;
            }
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0 && errno != EAGAIN) break;  // the reader went away
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, kTransferStallMs) <= 0) break;
        }
    }
    ::close(fd);
    if (source.dictated && readHandler_) {
        // A later turn: the handler may paste again, which must not happen inside this
        // event's dispatch.
        QMetaObject::invokeMethod(&connection_, [handler = readHandler_] { handler(); }, Qt::QueuedConnection);
        readHandler_ = {};
    }
}

void WaylandDataControlClipboard::onDataOffer(void* data, zwlr_data_control_device_v1*,
                                              zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    static const zwlr_data_control_offer_v1_listener listener = {&WaylandDataControlClipboard::onOfferFormat};
    auto announced = std::make_unique<Offer>(offer);
    zwlr_data_control_offer_v1_add_listener(offer, &listener, announced.get());
    self->announced_.push_back(std::move(announced));
}

void WaylandDataControlClipboard::onOfferFormat(void* data, zwlr_data_control_offer_v1*, const char* format) {
    static_cast<Offer*>(data)->formats << QString::fromUtf8(format);
}

void WaylandDataControlClipboard::onSelection(void* data, zwlr_data_control_device_v1*,
                                              zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    self->selection_.reset();
    // Offers announced before this one were never made the selection: they are done with.
    for (auto& announced : self->announced_)
        if (announced->proxy == offer) self->selection_ = std::move(announced);
    self->announced_.clear();
}

void WaylandDataControlClipboard::onFinished(void* data, zwlr_data_control_device_v1*) {
    // The seat went away: no selection is reachable through this device any more.
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    self->selection_.reset();
    self->announced_.clear();
}

void WaylandDataControlClipboard::onPrimarySelection(void*, zwlr_data_control_device_v1*,
                                                     zwlr_data_control_offer_v1*) {
    // Bound at version 1, the compositor sends none.
}

void WaylandDataControlClipboard::onSend(void* data, zwlr_data_control_source_v1*, const char* format, int32_t fd) {
    auto* source = static_cast<Source*>(data);
    source->owner->answer(*source, format, fd);
}

void WaylandDataControlClipboard::onCancelled(void* data, zwlr_data_control_source_v1*) {
    auto* source = static_cast<Source*>(data);
    WaylandDataControlClipboard* self = source->owner;
    if (self->ours_.get() == source) self->ours_.reset();
}

}  // namespace velory::app::wayland
