// SessionDetailView: the right-hand column of a session tab. With no session selected it
// shows "meeting.select_session"; otherwise a header (title, day, duration, copy-all) over
// the session's segments, drawn as the meeting window draws its segment rows (without a
// channel), a hairline between rows and none after the last.
//
// The segments are fetched once each time the selection changes to another session. The
// column never shows or copies one session's segments under another's header: a fetch
// writes only while its session is still selected, and until the selected session's
// segments are in, the list is empty and copy-all leaves the clipboard alone.
#pragma once

#include "velory/history/HistoryLogic.h"
#include "velory/history/HistoryWidgets.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace velory::app {

class AppState;

class SegmentListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    void setSegments(std::vector<MeetingSegment> segments);
    const std::vector<MeetingSegment>& segments() const { return segments_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<MeetingSegment> segments_;
};

// One segment: speaker in capitals and time, the text, the translation when there is one.
class SegmentRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Whether the row at `index` draws the hairline below it.
    static bool drawsDivider(const QModelIndex& index);
};

class SessionDetailView final : public QStackedWidget {
    Q_OBJECT

public:
    explicit SessionDetailView(AppState& appState, QWidget* parent = nullptr);

    // The tab's selection; a change to another session fetches its segments.
    void setSession(const std::optional<MeetingSession>& session);
    const std::optional<MeetingSession>& session() const { return session_; }
    // The selected session was deleted, or every session: drop what is held.
    void clearSegments();
    void copyAllSegments();

    // What the list shows now.
    const std::vector<MeetingSegment>& shownSegments() const { return model_->segments(); }
    int fetchCount() const { return fetches_; }
    int pendingTasks() const { return pending_; }
    bool showsPlaceholder() const { return currentWidget() == placeholder_; }
    QString placeholderText() const { return placeholder_->text(); }
    QString titleText() const { return title_->text(); }
    QString dateText() const { return date_->text(); }
    QString durationText() const { return duration_->text(); }
    SymbolButton* copyAllButton() const { return copyAll_; }
    QListView* listView() const { return list_; }

Q_SIGNALS:
    void segmentsFetched();

private:
    std::optional<Uuid> selectedId() const;
    void showHeld();
    QCoro::Task<> loadSegments(MeetingSession session);

    AppState& appState_;
    std::optional<MeetingSession> session_;
    SegmentDetailState segments_;
    CentredMessage* placeholder_;
    QWidget* detail_;
    TokenLabel* title_;
    TokenLabel* date_;
    TokenLabel* duration_;
    SymbolButton* copyAll_;
    QListView* list_;
    SegmentListModel* model_;
    int fetches_ = 0;
    int pending_ = 0;
};

}  // namespace velory::app
