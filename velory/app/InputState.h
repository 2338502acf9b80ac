// InputState: the state of push-to-talk dictation that the status item and popover show:
// idle, recording, processing, completed, or error with its localized, user-facing message.
// Two states are equal when they are the same case and, for error, carry equal messages.
// A plain value; AppState holds the current one.
#pragma once

#include "VeloryCore/domain/DictationActivity.h"

#include <QString>

#include <cstdint>

namespace velory::app {

struct InputState {
    enum Kind : std::uint8_t { idle, recording, processing, completed, error };

    Kind kind = idle;
    QString message;  // only for error

    static InputState makeIdle() { return {idle, {}}; }
    static InputState makeRecording() { return {recording, {}}; }
    static InputState makeProcessing() { return {processing, {}}; }
    static InputState makeCompleted() { return {completed, {}}; }
    static InputState makeError(QString message) { return {error, std::move(message)}; }

    // The phase the push-to-talk rules reason about.
    DictationActivity activity() const {
        switch (kind) {
        case recording: return DictationActivity::recording;
        case processing: return DictationActivity::processing;
        case completed: return DictationActivity::completed;
        case error: return DictationActivity::failed;
        case idle: break;
        }
        return DictationActivity::idle;
    }

    bool operator==(const InputState& other) const {
        return kind == other.kind && (kind != error || message == other.message);
    }
};

}  // namespace velory::app
