// SessionCorrection: correct-and-save of a finished session, shared by the session windows.
// It reloads the user dictionary from the store (all entries; none when the fetch fails),
// runs the batch correction over the session's segments in the language the session
// started with, and records the accepted corrections of a stored session beside the
// original texts (TranscriptStore::updateCorrectedTexts, keyed by position). The original
// texts are never changed. What the window shows of it is the window's own business.
//
// A GUI-thread coroutine; the AppState must outlive it.
#pragma once

#include "VeloryCore/sessions/TranscribedSegment.h"
#include "VeloryCore/support/Uuid.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velory::app {

class AppState;

struct SessionCorrectionOutcome {
    // One entry per segment: the corrected text, or none where it stays as it was.
    std::vector<std::optional<std::string>> texts;
    // False when accepted corrections could not be recorded (no store, a session that was
    // not stored, or a refused update).
    bool recorded = true;
    // The error that stopped the batch part-way, if any.
    std::exception_ptr finalError;
};

// Arguments are copied before the first suspension (GCC 12 destroys a by-value argument
// made in a co_await expression twice).
QCoro::Task<SessionCorrectionOutcome> correctSession(AppState& appState, const Uuid& sessionID,
                                                     const std::vector<TranscribedSegment>& segments,
                                                     const std::string& languageCode, bool sessionStored);

}  // namespace velory::app
