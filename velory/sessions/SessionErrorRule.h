// SessionErrorRule: which engine failures a session window shows. The live transcriber's
// errors are shown at once. Chunked Whisper's are shown from the third failure in a row
// without a finished segment in between, so one bad chunk in a long meeting stays quiet;
// every later failure replaces the message until a segment arrives. A session that stops
// with one or two failures not yet shown (and no segment after them) shows the last one's
// message then, so a short meeting with a bad key does not end empty and silent.
//
// One rule per session, made when it starts. A plain value; GUI thread.
#pragma once

#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <QString>

#include <optional>

namespace velory::app {

class SessionErrorRule {
public:
    static constexpr int kChunkFailuresShown = 3;

    explicit SessionErrorRule(LiveEngineKind engine) : engine_(engine) {}

    // The message to show for this failure now, if any.
    std::optional<QString> failed(const QString& message);
    void segmentArrived();
    // At the session's end: the last failure that was never shown, if one is outstanding.
    std::optional<QString> takeUnshownAtStop();

private:
    LiveEngineKind engine_;
    int failuresInARow_ = 0;
    std::optional<QString> unshown_;
};

}  // namespace velory::app
