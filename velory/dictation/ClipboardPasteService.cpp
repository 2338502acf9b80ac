#include "velory/dictation/ClipboardPasteService.h"

#include "velory/tasks/TaskClock.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/ClipboardReadWatcher.h"
#include "velory/platform/KeystrokeInjector.h"

#include <QClipboard>
#include <QMimeData>

#include <memory>
#include <stop_token>

namespace velory::app {

ClipboardPasteService::ClipboardPasteService(QClipboard* clipboard, AccessibilityTrust& trust,
                                             KeystrokeInjector& injector, ClipboardReadWatcher& readWatcher,
                                             TaskClock& taskClock, QObject* parent)
    : QObject(parent),
      clipboard_(clipboard),
      trust_(trust),
      injector_(injector),
      readWatcher_(readWatcher),
      taskClock_(taskClock) {}

ClipboardPasteService::~ClipboardPasteService() { dropPendingRestore(); }

QCoro::Task<bool> ClipboardPasteService::paste(QString text, std::function<void()> onKeystroke) {
    if (!trust_.isTrusted()) {
        // The text must stay: a restore still pending from an earlier paste would take it
        // away from the user, who now pastes by hand.
        dropPendingRestore();
        writeText(text);
        co_return true;
    }

    // A paste within the restore delay of an earlier one puts back what was there before
    // the first of them, not the earlier dictation. The pair stays until replaced below,
    // so a paste that starts during this one's delay finds the same snapshot.
    if (pending_) {
        pending_->task.cancel();
        pending_->task = {};
    } else {
        pending_ = PendingRestore{snapshotClipboard(), {}};
    }
    readWatcher_.disarm();
    writeText(text);
    QPointer<QMimeData> written = const_cast<QMimeData*>(clipboard_->mimeData());

    QPointer<ClipboardPasteService> self(this);
    // A cancelled sleep ends early; the keystroke follows either way.
    co_await taskClock_.sleepFor(kKeystrokeDelay);
    if (!self) co_return false;

    if (!injector_.postPaste()) {
        // Nothing reached the target: restoring now would take the dictation away with
        // nothing pasted. The text stays on the clipboard for the user to paste.
        pending_.reset();
        co_return true;
    }
    if (onKeystroke) onKeystroke();
    if (pending_) pending_->task = startRestore(written);
    co_return false;
}

TaskHandle ClipboardPasteService::startRestore(QPointer<QMimeData> written) {
    // The read ends the wait early; the task's own stop (a later paste) cancels it.
    auto read = std::make_shared<std::stop_source>();
    readWatcher_.arm([read] { read->request_stop(); });
    QPointer<ClipboardPasteService> self(this);
    return startTask([self, written, read](std::stop_token cancelled) -> QCoro::Task<> {
        std::stop_callback forward(cancelled, [read] { read->request_stop(); });
        TaskClock* clock = self ? &self->taskClock_ : nullptr;
        if (clock == nullptr) co_return;
        co_await clock->sleepFor(kRestoreBound, read->get_token());
        if (cancelled.stop_requested() || !self) co_return;

        self->readWatcher_.disarm();
        std::optional<PendingRestore> pending = std::exchange(self->pending_, std::nullopt);
        bool restored = false;
        if (pending && !pending->snapshot.empty() && self->stillHolds(written)) {
            self->restoreClipboard(pending->snapshot);
            restored = true;
        }
        Q_EMIT self->restoreFinished(restored);
    });
}

void ClipboardPasteService::dropPendingRestore() {
    readWatcher_.disarm();
    if (!pending_) return;
    pending_->task.cancel();
    pending_.reset();
}

void ClipboardPasteService::writeText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    clipboard_->setMimeData(data);  // the clipboard owns it
}

bool ClipboardPasteService::stillHolds(const QPointer<QMimeData>& written) const {
    // Any other writer, in this process or another client, replaces (and so deletes) the
    // data this paste set, or takes the ownership away.
    // The server is asked too: a copy made a moment ago may not have reached Qt yet, and
    // restoring over it would lose what the user just copied.
    return written && clipboard_->ownsClipboard() && clipboard_->mimeData() == written.data() &&
           readWatcher_.serverSaysWeOwnClipboard();
}

ClipboardPasteService::Snapshot ClipboardPasteService::snapshotClipboard() const {
    Snapshot snapshot;
    const QMimeData* data = clipboard_->mimeData();
    if (data == nullptr) return snapshot;
    for (const QString& format : data->formats()) {
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty()) continue;
        bool replaced = false;
        for (auto& [known, value] : snapshot)
            if (known == format) {
                value = bytes;
                replaced = true;
            }
        if (!replaced) snapshot.emplace_back(format, std::move(bytes));
    }
    return snapshot;
}

void ClipboardPasteService::restoreClipboard(const Snapshot& snapshot) {
    if (snapshot.empty()) return;
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot) data->setData(format, bytes);
    clipboard_->setMimeData(data);  // every format in one call
}

}  // namespace velory::app
