// The decisions of the history window, kept apart from the widgets that show them: what a
// tab's content shows, how transcripts are grouped by day, what the typing rule does, what a
// deletion leaves selected, and which segments the session detail may show and copy.
// Plain values, GUI thread.
#pragma once

#include "VeloryCore/storage/MeetingSegment.h"
#include "VeloryCore/storage/StoreOpenFailure.h"
#include "VeloryCore/storage/MeetingSession.h"
#include "VeloryCore/storage/TranscriptRecord.h"
#include "VeloryCore/support/Uuid.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velory::app {

// What a tab's content area shows; the first that applies.
enum class HistoryContent { loading, loadError, list, empty };

// One day of the transcript list.
struct DateGroup {
    QString key;  // the day's date text: the group's identity and header
    std::vector<TranscriptRecord> records;
};

// Groups by the day text of each timestamp, each group keeping the records' order; the
// group whose first record is newest comes first.
std::vector<DateGroup> groupRecordsByDay(const std::vector<TranscriptRecord>& records,
                                         const std::function<QString(Instant)>& dayText);

// What a change of the search field starts: a search after the typing delay, or the recent
// list at once (the field was emptied).
enum class QueryChangeAction { searchAfterDelay, loadNow };
QueryChangeAction actionForQueryChange(const QString& newQuery);

// The transcript tab's list state.
struct TranscriptListState {
    std::vector<TranscriptRecord> records;
    QString searchQuery;
    bool isLoading = false;
    // Set while there is no store: an absent store is a failure, never an empty history.
    std::optional<QString> loadError;

    HistoryContent content() const;
    bool showsClearButton() const { return !searchQuery.isEmpty(); }
    bool showsDeleteAllButton() const { return !records.empty(); }
    // "history.empty", or "history.search_empty" while a query stands.
    QString emptyStateMessage() const;
};

// What the transcript tab says while there is no store: "history.load_error", and the
// reason under it when it is known.
QString transcriptLoadErrorText(const std::optional<StoreOpenFailure>& failure);

// A session tab's list state.
struct SessionListState {
    std::string sourceType;
    std::vector<MeetingSession> sessions;
    std::optional<MeetingSession> selectedSession;
    bool isLoading = true;
    std::optional<QString> loadError;
    QString searchQuery;

    static constexpr int kRecentLimit = 50;

    HistoryContent content() const;
    bool showsClearButton() const { return !searchQuery.isEmpty(); }
    bool showsDeleteAllButton() const { return !sessions.empty(); }
    // "history.meeting_empty" for the meeting kind, "history.monologue_empty" otherwise.
    QString emptyStateMessage() const;
    // What the empty state reads: "history.search_empty" while a query stands.
    QString emptyStateText() const;

    // A load's outcome: the list, or nothing when it failed (the old list stays behind the
    // error) or there is no store.
    void finishLoad(std::optional<std::vector<MeetingSession>> loaded);
    // A search's outcome (empty on failure); the load error stays as it is.
    void finishSearch(std::vector<MeetingSession> found);
    // After deleting one session, whether or not it succeeded: true when it was the selected
    // one, which is then cleared.
    bool clearSelectionIfDeleted(const Uuid& deleted);
    // Every session of the kind went.
    void clearAll();
};

// The title of a session as its row, the detail header and the delete alert show it: the
// stored title (also an empty one), else "meeting.untitled".
QString sessionTitleText(const MeetingSession& session);
// The title as the session detail shows it: sessionTitleText, with "…" after a title that
// was cut from a longer text when the session was saved (its first kSessionTitleLength
// user-perceived characters, so the cut is at a grapheme boundary). The text it was cut
// from is the first segment's for a meeting and all segments' for a monologue; without the
// segments nothing tells a cut title from a whole one, and none is added.
QString shownSessionTitle(const MeetingSession& session, const std::vector<MeetingSegment>& segments);

// The segments the session detail holds, and whose session they are. A fetch writes only
// while its session is the selected one, and what is shown and copied belongs to the
// selected session or is nothing, so one session's segments never appear under another's
// header.
class SegmentDetailState {
public:
    // A fetch ended (empty segments when it failed). Returns true when it was written.
    bool fetchFinished(const Uuid& session, std::vector<MeetingSegment> segments,
                       const std::optional<Uuid>& selected);
    // The segments to show for the selection: none while they belong to another session.
    const std::vector<MeetingSegment>& shown(const std::optional<Uuid>& selected) const;
    // The text copy-all puts on the clipboard; nothing while the held segments are not the
    // selected session's.
    std::optional<QString> copyText(const std::optional<Uuid>& selected) const;
    void clear();

private:
    std::optional<Uuid> owner_;
    std::vector<MeetingSegment> segments_;
};

// "[0:05] You: a" lines joined by newlines: the stored speaker label and text, never the
// correction or translation.
QString copyAllText(const std::vector<MeetingSegment>& segments);

}  // namespace velory::app
