// The steps before a meeting's or a monologue's capture runs, in this order: the microphone
// permission, a further check of the session's own (the meeting's screen-audio consent), the
// local Whisper model when the live engine is the chunked one, then the manager's start on
// the pool, which waits for the sound server. GUI thread.
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velory::app {

class AppState;
class MicrophonePermission;

struct SessionStartSteps {
    // Null: the microphone cannot be asked for, which refuses the session like a denial.
    std::shared_ptr<MicrophonePermission> microphonePermission;
    // The message of a refusal, or nothing to go on. May be empty.
    std::function<std::optional<QString>()> furtherCheck;
    bool needsLocalModel = false;
    // Runs on the pool; throws when the capture cannot start.
    std::function<void()> startCapture;
};

// Runs the steps and returns the message of the one that refused or failed; nothing when
// the capture runs, and nothing as well once `stillWanted` says no: it is asked after every
// step that waits, and a session stopped or replaced meanwhile ends without a word.
QCoro::Task<std::optional<QString>> runSessionStart(AppState& appState, const SessionStartSteps& steps,
                                                    const std::function<bool()>& stillWanted);

}  // namespace velory::app
