/*
 * Turns plain state into what the history window shows, without touching widgets or the store.
 * Each list state picks its content from its loading flag, error and rows, and the finish methods
 * write the outcome of a load or search back into the session list's state. Session titles are
 * checked against their segments to tell whether they were cut. Held segments carry the id of
 * their session, and both showing and copying compare it with the current selection.
 */
#include "velory/history/HistoryLogic.h"

#include "velory/ui/DesignTokens.h"
#include "velory/app/StoreStatus.h"
#include "velory/sessions/SessionSaving.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace velory::app {

// Looks each record's day up among all the groups so far, so records of one day join the same
// group even when other days lie between them.
std::vector<DateGroup> groupRecordsByDay(const std::vector<TranscriptRecord>& records,
                                         const std::function<QString(Instant)>& dayText) {
    std::vector<DateGroup> groups;
    for (const TranscriptRecord& record : records) {
        const QString key = dayText(record.timestamp);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const DateGroup& g) { return g.key == key; });
        if (group == groups.end()) {
            groups.push_back({key, {}});
            group = std::prev(groups.end());
        }
        group->records.push_back(record);
    }
    // Every group has a first record; stable, so days of equal first instants keep their order.
    std::stable_sort(groups.begin(), groups.end(), [](const DateGroup& a, const DateGroup& b) {
        // Compares first records, not newest ones: a day whose records arrive as 09:00, 17:00 is
        // placed by 09:00.
        return a.records.front().timestamp > b.records.front().timestamp;
    });
    return groups;
}

QueryChangeAction actionForQueryChange(const QString& newQuery) {
    // Only a truly empty field reloads at once; a query of spaces still counts as a search.
    return newQuery.isEmpty() ? QueryChangeAction::loadNow : QueryChangeAction::searchAfterDelay;
}

HistoryContent TranscriptListState::content() const {
    // Loading is tested first, so a reload hides an earlier error or list until it ends.
    if (isLoading) return HistoryContent::loading;
    if (loadError) return HistoryContent::loadError;
    if (!records.empty()) return HistoryContent::list;
    return HistoryContent::empty;
}

QString TranscriptListState::emptyStateMessage() const {
    //% "No transcripts yet"
    if (searchQuery.isEmpty()) return qtTrId("history.empty");
    //% "No results"
    return qtTrId("history.search_empty");
}

QString transcriptLoadErrorText(const std::optional<StoreOpenFailure>& failure) {
    //% "The history could not be opened. New dictations are not being saved."
    const QString headline = qtTrId("history.load_error");
    if (!failure) return headline;
    return headline + u'\n' + storeFailureReasonText(*failure);
}

HistoryContent SessionListState::content() const {
    if (isLoading) return HistoryContent::loading;
    if (loadError) return HistoryContent::loadError;
    if (!sessions.empty()) return HistoryContent::list;
    return HistoryContent::empty;
}

QString SessionListState::emptyStateMessage() const {
    //% "No meetings yet"
    if (sourceType == MeetingSession::sourceTypeMeeting) return qtTrId("history.meeting_empty");
    //% "No monologues yet"
    return qtTrId("history.monologue_empty");
}

QString SessionListState::emptyStateText() const {
    if (!searchQuery.isEmpty()) return qtTrId("history.search_empty");
    return emptyStateMessage();
}

// Leaves the selection alone, so the selected session need not be in the new list.
void SessionListState::finishLoad(std::optional<std::vector<MeetingSession>> loaded) {
    isLoading = false;
    if (loaded) {
        sessions = std::move(*loaded);
        loadError.reset();
    } else {
        //% "The sessions could not be loaded."
        loadError = qtTrId("meeting.load_error");
    }
}

// While a load error is set, content() goes on reporting it instead of the sessions found.
void SessionListState::finishSearch(std::vector<MeetingSession> found) {
    sessions = std::move(found);
    isLoading = false;
}

// Clears only the selection; the session's row in the list is left to the caller.
bool SessionListState::clearSelectionIfDeleted(const Uuid& deleted) {
    if (!selectedSession || selectedSession->id != deleted) return false;
    selectedSession.reset();
    return true;
}

void SessionListState::clearAll() {
    sessions.clear();
    selectedSession.reset();
}

namespace {

// The finder starts at position 0 and returns the end of each grapheme, then -1. For "ab" it gives
// 1, 2 and -1, so the count is 2; an empty text counts 0.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

}  // namespace

QString shownSessionTitle(const MeetingSession& session, const std::vector<MeetingSegment>& segments) {
    const QString title = sessionTitleText(session);
    // A cut title has exactly kSessionTitleLength graphemes, so a shorter one is whole. The
    // "Untitled" text stands for an absent title and is never marked as cut.
    if (!session.title || segments.empty() || graphemeCount(title) != kSessionTitleLength) return title;
    QString source;
    if (session.sourceType == MeetingSession::sourceTypeMonologue) {
        // Segments are joined without a separator, so the count covers their text alone.
        for (const MeetingSegment& segment : segments) source += QString::fromStdString(segment.text);
    } else {
        source = QString::fromStdString(segments.front().text);
    }
    // A source of exactly kSessionTitleLength graphemes fitted whole and gets no mark; one
    // grapheme more adds the ellipsis.
    return graphemeCount(source) > kSessionTitleLength ? title + QChar(0x2026) : title;
}

QString sessionTitleText(const MeetingSession& session) {
    if (session.title) return QString::fromStdString(*session.title);
    //% "Untitled"
    return qtTrId("meeting.untitled");
}

bool SegmentDetailState::fetchFinished(const Uuid& session, std::vector<MeetingSegment> segments,
                                       const std::optional<Uuid>& selected) {
    // A late result for a session no longer selected is dropped, and the segments already held
    // stay. An empty selection never equals an id, so it drops the result too.
    if (selected != session) return false;
    owner_ = session;
    segments_ = std::move(segments);
    return true;
}

const std::vector<MeetingSegment>& SegmentDetailState::shown(const std::optional<Uuid>& selected) const {
    // Static, because the method returns a reference that has to outlive the call.
    static const std::vector<MeetingSegment> none;
    // The test for an empty selection is needed because two empty optionals compare equal, as they
    // would after clear() with nothing selected.
    if (!selected || owner_ != selected) return none;
    return segments_;
}

std::optional<QString> SegmentDetailState::copyText(const std::optional<Uuid>& selected) const {
    // No value means the segments are not the selection's; a selected session without segments
    // gives an empty string instead.
    if (!selected || owner_ != selected) return std::nullopt;
    return copyAllText(segments_);
}

void SegmentDetailState::clear() {
    owner_.reset();
    segments_.clear();
}

QString copyAllText(const std::vector<MeetingSegment>& segments) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(segments.size()));
    for (const MeetingSegment& segment : segments) {
        // Passing all three values to one arg() call fills the places in a single pass, so a "%1"
        // inside a label or a spoken text is copied as it stands.
        lines.push_back(QStringLiteral("[%1] %2: %3")
                            .arg(formatDurationClock(segment.startOffset), QString::fromStdString(segment.speakerLabel),
                                 QString::fromStdString(segment.text)));
    }
    return lines.join(u'\n');
}

}  // namespace velory::app
