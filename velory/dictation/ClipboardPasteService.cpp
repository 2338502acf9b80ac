#include "velory/dictation/ClipboardPasteService.h"

#include "velory/tasks/TaskClock.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/ClipboardReadWatcher.h"
#include "velory/platform/KeystrokeInjector.h"

#include <QPointer>

#include <memory>
#include <stop_token>
#include <utility>

namespace velory::app {

ClipboardPasteService::ClipboardPasteService(PasteClipboard& clipboard, AccessibilityTrust& trust,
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
        clipboard_.writeText(text);
        co_return true;
    }

    // A paste within the restore delay of an earlier one puts back what was there before
    // the first of them, not the earlier dictation. The pair stays until replaced below,
    // so a paste that starts during this one's delay finds the same snapshot.
    if (pending_) {
        pending_->task.cancel();
        pending_->task = {};
    } else {
        pending_ = PendingRestore{clipboard_.snapshot(), {}};
    }
    readWatcher_.disarm();
    clipboard_.writeText(text);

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
    if (pending_) pending_->task = startRestore();
    co_return false;
}

TaskHandle ClipboardPasteService::startRestore() {
    // The read ends the wait early; the task's own stop (a later paste) cancels it.
    auto read = std::make_shared<std::stop_source>();
    readWatcher_.arm([read] { read->request_stop(); });
    QPointer<ClipboardPasteService> self(this);
    return startTask([self, read](std::stop_token cancelled) -> QCoro::Task<> {
        std::stop_callback forward(cancelled, [read] { read->request_stop(); });
        TaskClock* clock = self ? &self->taskClock_ : nullptr;
        if (clock == nullptr) co_return;
        co_await clock->sleepFor(kRestoreBound, read->get_token());
        if (cancelled.stop_requested() || !self) co_return;

        self->readWatcher_.disarm();
        std::optional<PendingRestore> pending = std::exchange(self->pending_, std::nullopt);
        bool restored = false;
        if (pending && !pending->snapshot.empty() && self->stillHoldsText()) {
            self->clipboard_.restore(pending->snapshot);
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

bool ClipboardPasteService::stillHoldsText() const {
    // The server is asked too: a copy made a moment ago may not have reached Qt yet, and
    // restoring over it would lose what the user just copied.
    return clipboard_.holdsWrittenText() && readWatcher_.serverSaysWeOwnClipboard();
}

}  // namespace velory::app
