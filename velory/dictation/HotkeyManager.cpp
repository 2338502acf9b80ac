#include "velory/dictation/HotkeyManager.h"

#include "velory/dictation/GlobalShortcutService.h"
#include "velory/tasks/QueuedCall.h"

namespace velory::app {

HotkeyManager::HotkeyManager(PushToTalkTarget& target, QObject& targetObject,
                             std::unique_ptr<ModifierKeyMonitor> monitor, GlobalShortcutService& shortcuts,
                             QObject* parent)
    : QObject(parent), target_(&target), targetObject_(&targetObject), monitor_(std::move(monitor)),
      shortcuts_(shortcuts) {
    installKeyMonitors();

    const QString name = QString::fromLatin1(kPushToTalk);
    shortcuts_.removeHandlers(name);
    QPointer<HotkeyManager> self(this);
    shortcuts_.onKeyDown(name, [self] {
        if (!self) return;
        postQueued(self, [self] {
            if (!self) return;
            PushToTalkTarget* target = self->target();
            if (!target || !target->hotkeyEnabled()) return;
            target->startRecording();
        });
    });
    shortcuts_.onKeyUp(name, [self] {
        if (!self) return;
        postQueued(self, [self] {
            if (!self) return;
            PushToTalkTarget* target = self->target();
            if (!target || !target->hotkeyEnabled()) return;
            self->startStopTask();
        });
    });
}

HotkeyManager::~HotkeyManager() {
    if (monitor_) monitor_->stop();
}

void HotkeyManager::installKeyMonitors() {
    if (!monitor_) return;
    // One monitor serves both of the platform's monitors: raw key events of the whole
    // desktop reach it whether this application's window or another has the focus, and
    // the key still goes on to that window.
    QPointer<HotkeyManager> self(this);
    const bool installed = monitor_->start([self](bool down) {
        if (!self) return;
        postQueued(self, [self, down] {
            if (self) self->handleFlagsChanged(down);
        });
    });
    if (!installed) monitor_.reset();
}

void HotkeyManager::handleFlagsChanged(bool rightCommandDown) {
    PushToTalkTarget* target = this->target();
    if (!target) return;
    if (!target->hotkeyEnabled()) return;  // the latch stays as it is
    if (rightCommandDown) {
        if (isRightCommandDown_) return;
        isRightCommandDown_ = true;
        target->startRecording();
        return;
    }
    if (!isRightCommandDown_) return;
    isRightCommandDown_ = false;
    startStopTask();
}

void HotkeyManager::startStopTask() {
    // The flow runs on by itself from its first suspension on; the key events after it
    // are handled meanwhile.
    if (PushToTalkTarget* target = this->target()) target->stopRecordingAndTranscribe();
}

void HotkeyManager::stop() {
    if (monitor_) {
        monitor_->stop();
        monitor_.reset();
    }
    shortcuts_.disable(QString::fromLatin1(kPushToTalk));
}

std::optional<std::string> currentKeyboardLanguage(KeyboardLanguage& keyboard) {
    const std::optional<QString> language = keyboard.currentKeyboardLanguage();
    if (!language || language->isEmpty()) return std::nullopt;
    return language->toStdString();
}

}  // namespace velory::app
