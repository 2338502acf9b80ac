// SessionSaving: what a session window stores when a session ends, and how. The session row
// and all of its segments go to the transcript store in one transaction
// (TranscriptStore::saveSession with segments), so a failure stores nothing of the session.
// The segments' language is the one the session started with (languageOfSession), taken
// from the engine and the settings at the start, never re-read at saving or correction time.
//
// Pure functions and one GUI-thread coroutine.
#pragma once

#include "VeloryCore/sessions/SegmentTranslationCoordinator.h"
#include "VeloryCore/sessions/TranscribedSegment.h"
#include "VeloryCore/storage/MeetingSegment.h"
#include "VeloryCore/storage/MeetingSession.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Uuid.h"
#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QThreadPool;

namespace velory {
class TranscriptStore;
}

namespace velory::app {

// The language subtag of a locale identifier: "ja" of "ja-JP", "yue" of "yue-CN".
std::string languageSubtag(std::string_view localeID);
// The code stored with a session's segments: the Whisper language (empty: automatic) or the
// language of the live transcriber's locale.
std::string languageOfSession(LiveEngineKind engine, const std::string& whisperLanguage,
                              const std::string& appleLocaleID);
// The first `count` user-perceived characters of `text`.
std::string firstCharacters(const std::string& text, int count);
// How many user-perceived characters of its text a saved session keeps as its title.
inline constexpr int kSessionTitleLength = 50;

// The translations a session's segments are saved with: a table and its target language.
struct SessionTranslations {
    SegmentTranslationCoordinator::Translations table;
    std::optional<std::string> targetLanguage;
};

class LiveTranslationService;
// The finished translations a window's translation service holds now, with its target
// language; none without a service.
SessionTranslations translationsHeldBy(LiveTranslationService* service);

struct StoredSession {
    MeetingSession session;
    std::vector<MeetingSegment> segments;
};

// The rows of a finished session: title of 50 characters, segments numbered 0, 1, 2 in the
// result's order, labelled "You"/"Remote" by channel where the result has no label.
StoredSession makeStoredSession(const Uuid& sessionID, Clock::WallTime startedAt, Clock::WallTime endedAt,
                                const std::vector<TranscribedSegment>& segments, std::string_view sourceType,
                                const std::string& languageCode, const SessionTranslations& translations);

// The label a segment is stored and shown with after a stop.
std::string storedSpeakerLabel(const TranscribedSegment& segment);

// Saves in one transaction on the pool; false when the store refused it.
// Arguments are copied before the first suspension (GCC 12 destroys a by-value argument
// made in a co_await expression twice).
QCoro::Task<bool> saveStoredSession(const std::shared_ptr<TranscriptStore>& store, QThreadPool& pool,
                                    const StoredSession& stored);

}  // namespace velory::app
