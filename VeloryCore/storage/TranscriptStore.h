// TranscriptStore: the only access to the transcript database — dictated transcripts, daily
// usage, meeting and monologue sessions with their segments, and the user dictionary.
//
// The application core owns the one store for the whole run. Construction is synchronous:
// it opens the file and applies pending migrations, and throws when either fails (a file of
// an earlier release is also rewritten once to give back freed pages: AutoVacuum). Every
// operation after that may be called from any thread, any number at once: it queues one
// piece of work on the store's single connection and returns at once with a future. Pieces
// run one at a time in submission order; a write is one transaction, so a failed write
// leaves the database as it was. Errors reach the caller through the future: SQLite's
// (SQLite::Exception, from <SQLiteCpp/Exception.h>) as raised, or TranscriptStoreError.
// Destroying the store finishes every operation already submitted.
#pragma once

#include "VeloryCore/storage/DictionaryEntry.h"
#include "VeloryCore/storage/MeetingSegment.h"
#include "VeloryCore/storage/MeetingSession.h"
#include "VeloryCore/storage/TranscriptRecord.h"
#include "VeloryCore/storage/UsageRecord.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velory {

class DatabaseQueue;

// Where a page of transcripts ended: the next page starts with the row after it in the
// list's order (timestamp, then the order rows were stored in, newest first). Opaque to
// callers; it stays valid when rows are added or deleted meanwhile.
struct TranscriptPageCursor {
    std::string timestamp;  // as stored
    std::int64_t row = 0;
    bool operator==(const TranscriptPageCursor&) const = default;
};

struct TranscriptPage {
    std::vector<TranscriptRecord> records;
    // Where the next page starts; absent when no row follows this page.
    std::optional<TranscriptPageCursor> next;
};

class TranscriptStore {
public:
    // The database at databasePath(), made private first (securedDatabasePath()).
    explicit TranscriptStore(Clock& clock = Clock::system());
    // The database in `file` (created when missing; its folder must exist).
    explicit TranscriptStore(const std::filesystem::path& file, Clock& clock = Clock::system());
    // A connection that is already open.
    explicit TranscriptStore(std::unique_ptr<DatabaseQueue> dbQueue, Clock& clock = Clock::system());
    ~TranscriptStore();
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    // $XDG_DATA_HOME/velory/transcripts.db ($HOME/.local/share when XDG_DATA_HOME is unset,
    // empty or relative). Creates the "velory" folder (0700) when nothing exists at its path.
    static std::filesystem::path databasePath();
    // databasePath(), with the folder 0700 and the database 0600 (made empty when missing);
    // a folder, database, journal, write-ahead log or shared-memory file that others may
    // read is narrowed, with one warning in the log naming what was.
    static std::filesystem::path securedDatabasePath();
    // Applies the pending migrations on the queue's connection, waiting for them.
    static void runMigrations(DatabaseQueue& dbQueue);

    // Transcripts, newest first; of equal timestamps the later stored first.
    std::future<void> save(TranscriptRecord record);
    std::future<std::vector<TranscriptRecord>> fetchRecent(std::int64_t limit, std::int64_t offset);
    // Substring match on the text: ASCII letters ignore case, "%", "_" and "\" match literally.
    std::future<std::vector<TranscriptRecord>> search(std::string query);
    // The same lists a page at a time: at most `limit` rows following `after` (from the
    // first row when absent). Reading a page costs about what the page holds, whatever the
    // whole list would hold; pages read one after another add up to fetchRecent's or
    // search's list, in the same order. A limit below 1 throws std::invalid_argument.
    std::future<TranscriptPage> fetchRecentPage(std::int64_t limit, std::optional<TranscriptPageCursor> after);
    std::future<TranscriptPage> searchPage(std::string query, std::int64_t limit,
                                           std::optional<TranscriptPageCursor> after);
    // An identifier that no row has deletes nothing and succeeds. Once a delete completes,
    // the deleted words are no longer in the database file: what a delete frees is
    // overwritten, or cut off the end of a file that gives freed pages back.
    std::future<void> deleteTranscript(Uuid id);
    std::future<void> deleteAll();

    // Daily usage. The day is the local date when recordUsage is called. A dictation always
    // counts; seconds that are negative or not finite add nothing to the day's total.
    std::future<void> recordUsage(double seconds);
    // Today and the `days` - 1 days before it (and any day after today), newest first.
    std::future<std::vector<UsageRecord>> fetchUsage(std::int64_t days);

    // Sessions, newest first.
    std::future<void> saveSession(MeetingSession session);
    // The session and all its segments in one transaction: either all are stored or none.
    std::future<void> saveSession(MeetingSession session, std::vector<MeetingSegment> segments);
    // Fails with TranscriptStoreError::Kind::recordNotFound when no row has the session's id.
    std::future<void> updateSession(MeetingSession session);
    std::future<std::vector<MeetingSession>> fetchSessions(std::optional<std::string> sourceType,
                                                            std::int64_t limit);
    // Deleting a session deletes its segments.
    std::future<void> deleteSession(Uuid id);
    std::future<void> deleteAllSessions(std::optional<std::string> sourceType);
    // Sessions with a segment whose text matches; titles, corrections and translations
    // never match. Each session once.
    std::future<std::vector<MeetingSession>> searchSessions(std::string query,
                                                             std::optional<std::string> sourceType);

    // Segments, by sequence index. A segment whose session is not stored fails with SQLite's
    // foreign-key error.
    std::future<void> saveSegment(MeetingSegment segment);
    // Sets the corrected text of the session's segments by sequence index; indexes the
    // session lacks change nothing.
    std::future<void> updateCorrectedTexts(Uuid sessionID, std::map<std::int64_t, std::string> correctedTexts);
    std::future<std::vector<MeetingSegment>> fetchSegments(Uuid sessionID);
    std::future<std::vector<MeetingSegment>> searchSegments(std::string query);

    // The user dictionary, oldest first.
    std::future<void> saveDictionaryEntry(DictionaryEntry entry);
    std::future<std::vector<DictionaryEntry>> fetchDictionaryEntries(bool enabledOnly);
    std::future<void> deleteDictionaryEntry(Uuid id);
    std::future<void> deleteAllDictionaryEntries();

private:
    std::unique_ptr<DatabaseQueue> dbQueue_;
    Clock& clock_;
};

}  // namespace velory
