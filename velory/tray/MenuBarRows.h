// MenuBarRows: which rows the popover shows and with what text, decided from what it reads
// of the application state. MenuBarView renders the list; tests read it without pixels.
// Texts are translated in the current language. GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"
#include "velory/app/InputState.h"
#include "velory/app/StoreStatus.h"

#include "VeloryCore/storage/TranscriptRecord.h"
#include "VeloryCore/support/Clock.h"

#include <QString>

#include <optional>
#include <vector>

namespace velory::app {

// Everything the popover's rows depend on, read when they are built.
struct MenuBarInputs {
    InputState inputState;
    std::optional<QString> notice;
    bool sessionAudioLost = false;  // a meeting or monologue waits for the sound server
    bool accessibilityTrusted = true;
    bool isConnected = true;
    bool hotkeyEnabled = true;
    QString hotkeyDescription;
    std::optional<TranscriptRecord> lastTranscription;
    bool lastPasteWasManual = false;
    Clock::WallTime now{};
    // Error messages that ask for a key in the settings: the open-settings link follows them.
    std::vector<QString> missingKeyMessages;
    StoreStatus storeStatus;
    // A failed dictation's recording is kept for a retry.
    bool keptRecording = false;
};

enum class MenuBarRowKind {
    header,                // the state's dot and text
    notice,                // the pending notice
    storeUnavailable,      // dictations are not saved: the reason, where the file is, restart
    storeDamaged,          // dictations are not saved, the file is damaged: start a new history
    storeReplaced,         // a new history was started: where the damaged file was kept
    sessionAudioLost,      // a session's audio is lost until the sound server is back
    retryRecording,        // the kept recording of a failed dictation, with its Retry button
    openSettings,          // link to the settings after a missing key
    accessibilityWarning,  // paste permission missing, with the restart hint
    offline,               // no network
    hotkeyHint,            // how to start a dictation
    divider,
    lastTranscript,        // caption, text, details
    pasteHint,             // the last dictation is on the clipboard only
    actions,               // the window rows, updates and quit
};

struct MenuBarRow {
    MenuBarRowKind kind;
    QString text{};                 // header, notice, link, warning, offline, hint, transcript text
    QString secondaryText{};        // accessibility: the restart hint; transcript: its caption;
                                    // store: the reason; retry: the button
    std::vector<QString> details{}; // transcript: source application (if any), duration, relative time;
                                    // store: the lines under the reason
    const ColorToken* color = nullptr;  // header: the dot's colour
};

// The dot beside the state: inkTertiary idle; accent processing and completed; danger
// recording and error.
const ColorToken& statusDotColor(const InputState& state);

// "2 minutes ago" in the current language, from `timestamp` and `now`.
QString relativeTimeText(Clock::WallTime timestamp, Clock::WallTime now);

// The rows top to bottom.
std::vector<MenuBarRow> menuBarVisibleRows(const MenuBarInputs& inputs);

}  // namespace velory::app
