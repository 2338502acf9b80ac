// HotkeyManager: turns the user's push-to-talk gestures into the two calls of its
// PushToTalkTarget (the application's state), startRecording when the hotkey goes down and
// stopRecordingAndTranscribe when it comes up. Dictation is hold-to-talk: the
// recording lasts as long as the key is held. Two triggers work side by side:
//
// - the right super key, watched by a ModifierKeyMonitor on the whole desktop (the monitor
//   reports that key alone, so every report is the push-to-talk key, and "down" is its
//   press);
// - the named shortcut kPushToTalk of the GlobalShortcutService, which has no default: until
//   the user records one, only the right super key works.
//
// Both are gated by the target's hotkeyEnabled. Every event is handled on a later turn of the
// GUI thread, in arrival order; the stop runs in a task of its own, so a long transcription
// never holds up the key events after it (a press meanwhile gets the still-processing
// notice at once).
//
// The start-up sequence makes the one manager and hands it to the state that owns it;
// stop() runs at termination. Holds the target weakly, through the QObject it is. GUI thread only; the shortcut service
// must outlive the manager.
#pragma once

#include "velory/dictation/PushToTalkTarget.h"
#include "velory/platform/KeyboardLanguage.h"
#include "velory/platform/ModifierKeyMonitor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <memory>
#include <optional>
#include <string>

namespace velory::app {

class GlobalShortcutService;

class HotkeyManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kPushToTalk = "pushToTalk";

    // Installs the monitor (a monitor the platform declines leaves the shortcut working)
    // and the shortcut's key-down and key-up handlers, replacing any registered before.
    template <class Target>
        requires std::derived_from<Target, QObject> && std::derived_from<Target, PushToTalkTarget>
    HotkeyManager(Target& target, std::unique_ptr<ModifierKeyMonitor> monitor, GlobalShortcutService& shortcuts,
                  QObject* parent = nullptr)
        : HotkeyManager(static_cast<PushToTalkTarget&>(target), static_cast<QObject&>(target), std::move(monitor),
                        shortcuts, parent) {}
    ~HotkeyManager() override;
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Removes the monitor and disables the shortcut; its handlers stay with the service.
    // Safe twice.
    void stop();

    // Latch: the right super key started a recording that has not been released. The
    // dictation controller reads it after the microphone prompt and the watchdog clears it.
    bool isRightCommandDown() const { return isRightCommandDown_; }
    void setRightCommandDown(bool down) { isRightCommandDown_ = down; }

    bool hasMonitor() const { return monitor_ != nullptr; }

private:
    HotkeyManager(PushToTalkTarget& target, QObject& targetObject, std::unique_ptr<ModifierKeyMonitor> monitor,
                  GlobalShortcutService& shortcuts, QObject* parent);
    // The target while it lives, else null.
    PushToTalkTarget* target() const { return targetObject_ ? target_ : nullptr; }
    void installKeyMonitors();
    void handleFlagsChanged(bool rightCommandDown);
    void startStopTask();

    PushToTalkTarget* target_;
    QPointer<QObject> targetObject_;
    std::unique_ptr<ModifierKeyMonitor> monitor_;
    GlobalShortcutService& shortcuts_;
    bool isRightCommandDown_ = false;
};

// The language of the current keyboard layout without region or script ("pt" for a
// Brazilian Portuguese layout); absent when there is no layout or it names no language.
std::optional<std::string> currentKeyboardLanguage(KeyboardLanguage& keyboard);

}  // namespace velory::app
