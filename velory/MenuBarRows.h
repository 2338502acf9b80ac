// MenuBarRows: which rows the popover shows and with what text, decided from what it reads
// of the application state. MenuBarView renders the list; tests read it without pixels.
// Texts are translated in the current language. GUI thread.
#pragma once

#include "velory/DesignTokens.h"
#include "velory/InputState.h"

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
    bool accessibilityTrusted = true;
    bool isConnected = true;
    bool hotkeyEnabled = true;
    QString hotkeyDescription;
    std::optional<TranscriptRecord> lastTranscription;
    bool lastPasteWasManual = false;
    Clock::WallTime now{};
    // Error messages that ask for a key in the settings: the open-settings link follows them.
    std::vector<QString> missingKeyMessages;
};

enum class MenuBarRowKind {
    header,                // the state's dot and text
    notice,                // the pending notice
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
    QString secondaryText{};        // accessibility: the restart hint; transcript: its caption
    std::vector<QString> details{}; // transcript: source application (if any), duration, relative time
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
