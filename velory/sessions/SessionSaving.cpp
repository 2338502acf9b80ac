/*
 * Builds the rows of a finished session and hands them to the transcript store. The language code
 * and the held translations are gathered by small helpers and passed into makeStoredSession, which
 * does no I/O; saveStoredSession then writes its result on the thread pool. Failures of the save
 * reach the caller as false, with the reason in the log.
 */
#include "velory/sessions/SessionSaving.h"

#include "velory/translation/LiveTranslationService.h"
#include "velory/tasks/PoolTask.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/sessions/MeetingSessionManager.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"

#include <QCoroFuture>

#include <QString>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace velory::app {

std::string languageSubtag(std::string_view localeID) {
    // Either separator ends the subtag: "pt_BR" gives "pt". Without one, find_first_of returns
    // npos and substr keeps the whole identifier.
    const std::size_t end = localeID.find_first_of("-_");
    std::string subtag(localeID.substr(0, end));
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(subtag.begin(), subtag.end(), subtag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return subtag;
}

std::string languageOfSession(LiveEngineKind engine, const std::string& whisperLanguage,
                              const std::string& appleLocaleID) {
    return engine == LiveEngineKind::appleNative ? languageSubtag(appleLocaleID) : whisperLanguage;
}

std::string firstCharacters(const std::string& text, int count) {
    const QString whole = QString::fromStdString(text);
    // Steps by grapheme, so a letter with a combining accent or a joined emoji counts as one and
    // is not cut in half, as a cut by bytes could do.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    int taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so the text has fewer than `count` characters and is returned
        // whole.
        if (next < 0) return text;
        end = next;
        ++taken;
    }
    return whole.left(end).toStdString();
}

SessionTranslations translationsHeldBy(LiveTranslationService* service) {
    SessionTranslations translations;
    if (!service) return translations;
    translations.table = service->coordinator().translations();
    if (service->targetLanguageCode()) translations.targetLanguage = service->targetLanguageCode()->toStdString();
    return translations;
}

std::string storedSpeakerLabel(const TranscribedSegment& segment) {
    // A label on the segment wins over the one its channel implies.
    if (segment.speakerLabel) return *segment.speakerLabel;
    return std::string(segment.channel == DualAudioCapture::Channel::microphone
                           ? MeetingSessionManager::localSpeakerLabel
                           : MeetingSessionManager::remoteSpeakerLabel);
}

StoredSession makeStoredSession(const Uuid& sessionID, Clock::WallTime startedAt, Clock::WallTime endedAt,
                                const std::vector<TranscribedSegment>& segments, std::string_view sourceType,
                                const std::string& languageCode, const SessionTranslations& translations) {
    using std::chrono::milliseconds;
    StoredSession stored;
    MeetingSession& session = stored.session;
    session.id = sessionID;
    session.startedAt = std::chrono::time_point_cast<milliseconds>(startedAt);
    session.endedAt = std::chrono::time_point_cast<milliseconds>(endedAt);
    // The title comes from the first segment alone; a session without segments gets none here.
    if (!segments.empty()) session.title = firstCharacters(segments.front().text, kSessionTitleLength);
    // Taken from the unrounded times, so it can differ slightly from the stored ones: a start at
    // 0.0006 s and an end at 2.0004 s are stored as 0.000 and 2.000, but last 1.9998 s.
    session.durationSeconds = std::chrono::duration<double>(endedAt - startedAt).count();
    session.segmentCount = static_cast<std::int64_t>(segments.size());
    session.sourceType = std::string(sourceType);

    std::int64_t position = 0;
    for (const TranscribedSegment& segment : segments) {
        MeetingSegment row;
        row.id = Uuid::random();
        row.sessionID = sessionID;
        // Numbered by place in the vector, not by segment.index. correctSession keys its updates
        // by the same position, so both must be given the segments in the same order.
        row.sequenceIndex = position++;
        row.startOffset = segment.startOffset;
        row.endOffset = segment.endOffset;
        row.speakerLabel = storedSpeakerLabel(segment);
        row.text = segment.text;
        row.languageCode = languageCode;
        if (translations.table) {
            // Translations are looked up by channel and the segment's own index, not by the row's
            // position. A segment without an entry is stored without a translation.
            const auto found = translations.table->find(SegmentTranslationKey{segment.channel, segment.index});
            if (found != translations.table->end()) {
                row.translatedText = found->second;
                row.translationLanguage = translations.targetLanguage;
            }
        }
        stored.segments.push_back(std::move(row));
    }
    return stored;
}

QCoro::Task<bool> saveStoredSession(const std::shared_ptr<TranscriptStore>& storeArgument, QThreadPool& pool,
                                    const StoredSession& storedArgument) {
    const std::shared_ptr<TranscriptStore> store = storeArgument;
    const StoredSession stored = storedArgument;
    // Without a store nothing is attempted or logged; the caller sees the same false as for a
    // failed save.
    if (!store) co_return false;
    // The task captures its own copies, so it does not depend on this coroutine's frame while it
    // runs.
    QFuture<void> save =
        runOnPool(pool, [store, stored] { store->saveSession(stored.session, stored.segments).get(); });
    try {
        co_await save;
    } catch (const std::exception& error) {
        // The window says the session was not saved; the log keeps why.
        log::logger("SessionSaving")->error("Saving the session failed: {}", SecretRedactor::redact(error.what()));
        co_return false;
    } catch (...) {
        log::logger("SessionSaving")->error("Saving the session failed");
        co_return false;
    }
    co_return true;
}

}  // namespace velory::app
