// ClipboardPasteService: delivers a dictated text into the application that has the
// keyboard focus. It puts the text on the clipboard, posts the paste keystroke, and puts
// back what the clipboard held before once the target has read the text, unless another
// writer has replaced the text by then.
//
// The restore waits for the read: on X11 and Wayland the target asks for the data only
// after it has seen the keystroke, so a fixed delay could hand a slow target the earlier
// contents. The ClipboardReadWatcher reports the first read by the target; without one
// within kRestoreBound after the keystroke, the restore runs anyway. The clipboard itself
// is a port (PasteClipboard): a Wayland session sets it through the compositor.
//
// One instance, held by the application; GUI thread only. Delays run on the TaskClock, so
// tests drive them with a ManualClock.
#pragma once

#include "velory/platform/PasteClipboard.h"
#include "velory/tasks/TaskHandle.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace velory::app {

class AccessibilityTrust;
class ClipboardReadWatcher;
class KeystrokeInjector;
class TaskClock;

class ClipboardPasteService final : public QObject {
    Q_OBJECT

public:
    // Between writing the text and posting the keystroke.
    static constexpr std::chrono::milliseconds kKeystrokeDelay{50};
    // The longest the earlier contents wait after the keystroke for the target's read.
    static constexpr std::chrono::milliseconds kRestoreBound{500};

    // Every format of the clipboard that gave data, in the order offered. X11 and Wayland
    // clipboards hold one item; empty when the clipboard held nothing.
    using Snapshot = PasteClipboard::Snapshot;

    ClipboardPasteService(PasteClipboard& clipboard, AccessibilityTrust& trust, KeystrokeInjector& injector,
                          ClipboardReadWatcher& readWatcher, TaskClock& taskClock, QObject* parent = nullptr);
    ~ClipboardPasteService() override;

    // True when the text was only put on the clipboard (not trusted, or the keystroke
    // could not be posted): the text stays there and nothing is restored. False when the
    // keystroke was posted. `onKeystroke` runs right after the keystroke went out.
    QCoro::Task<bool> paste(QString text, std::function<void()> onKeystroke = {});

    bool hasPendingRestore() const { return pending_.has_value(); }

Q_SIGNALS:
    // A pending restore came to its end (not cancelled): `restored` is false when another
    // writer had replaced the text, or the clipboard was empty before the paste.
    void restoreFinished(bool restored);

private:
    struct PendingRestore {
        Snapshot snapshot;
        TaskHandle task;
    };

    bool stillHoldsText() const;
    void dropPendingRestore();
    TaskHandle startRestore();

    PasteClipboard& clipboard_;
    AccessibilityTrust& trust_;
    KeystrokeInjector& injector_;
    ClipboardReadWatcher& readWatcher_;
    TaskClock& taskClock_;
    std::optional<PendingRestore> pending_;
};

}  // namespace velory::app
