// TranscriptHistoryTab: the history window's list of dictated transcripts, grouped by day,
// newest first, with a search field, copy and delete per row and delete-all.
//
// The list is one QListView over TranscriptListModel (day headers and rows, flattened) drawn
// by HistoryRowDelegate, so it makes no widget per row. The recent list and a search's hits
// come a page at a time: the first page is shown as soon as it is read, the next when the
// list is scrolled near its end. Every store call runs on the pool and is awaited on the
// GUI thread; loads, searches and deletes are never cancelled and the last one to finish
// decides what the list shows (a later page is dropped when another list replaced its own).
// Deleting a row takes it out of the list and keeps the query. A task that ends after the
// tab is gone writes nothing. Without a store the tab shows why (the load error), never
// the empty state, and it loads again when a store takes the absent one's place; a failed
// fetch from a store shows as an empty list.
#pragma once

#include "velory/history/HistoryLogic.h"
#include "velory/history/HistoryWidgets.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QMessageBox>

namespace velory::app {

class AppState;

// The day headers and transcript rows of the list, in display order.
class TranscriptListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { isHeaderRole = Qt::UserRole + 1, headerTextRole, copiedRole, matchQueryRole };

    explicit TranscriptListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // The list's days and rows, and the query that found them (empty for the recent list),
    // whose match each row shows. Groups that only add rows below the shown ones, for the
    // same query, are inserted; anything else resets the list.
    void setGroups(std::vector<DateGroup> groups, QString matchQuery = {});
    const QString& matchQuery() const { return matchQuery_; }
    const std::vector<DateGroup>& groups() const { return groups_; }
    // The record of a row; null for a header.
    const TranscriptRecord* record(const QModelIndex& index) const;
    // Takes one row out (and its day's header when it was the day's only row); false when
    // the list does not hold it.
    bool removeRecord(const Uuid& id);
    void setCopied(const Uuid& id, bool copied);
    bool isCopied(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Entry {
        int group;
        int record;  // -1: the group's header
    };
    std::vector<DateGroup> groups_;
    std::vector<Entry> entries_;
    QString matchQuery_;
    std::map<Uuid, bool> copied_;
};

// Paints a day header or a transcript row: text (at most three lines, around the match in
// a search's list: RowTextLayout), then source app, duration and time, and the copy and
// delete buttons. The height it gives a row is that of the lines it paints.
class HistoryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The text lines a transcript row shows when the list's rows are `rowWidth` wide.
    static QStringList textLines(const QModelIndex& index, int rowWidth);
    // Where a row's buttons are, in the row's rectangle.
    static QRect copyButtonRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);

Q_SIGNALS:
    void copyClicked(const QModelIndex& index);
    void deleteClicked(const QModelIndex& index);
};

class TranscriptHistoryTab final : public QWidget {
    Q_OBJECT

public:
    // Rows read at a time: the first page, then one more each time the list is scrolled
    // near its end.
    static constexpr int kRecentLimit = 200;
    static constexpr std::chrono::seconds kCopiedFor{2};

    explicit TranscriptHistoryTab(AppState& appState, QWidget* parent = nullptr);
    ~TranscriptHistoryTab() override;

    void loadRecords();
    void performSearch();
    // Reads the page after the shown rows when there is one and none is being read.
    void loadMore();
    // Whether rows follow the shown ones in the store.
    bool hasMore() const { return next_.has_value(); }
    void clearSearch();
    void deleteRecord(const TranscriptRecord& record);
    void deleteAllRecords();
    void copyToPasteboard(const TranscriptRecord& record);
    std::vector<DateGroup> groupedRecords() const;

    const TranscriptListState& state() const { return state_; }
    // Store tasks started and not yet finished.
    int pendingTasks() const { return pending_; }
    SearchHeaderBar* headerBar() const { return header_; }
    QListView* listView() const { return list_; }
    TranscriptListModel* model() const { return model_; }
    HistoryContentStack* content() const { return content_; }
    QString emptyStateText() const { return empty_->text(); }
    QString errorText() const { return error_->text(); }
    // The delete-all alert while it is open.
    QMessageBox* deleteAllAlert() const { return alert_; }
    void showDeleteAllConfirmation();

Q_SIGNALS:
    // A store task started ("load", "search", "more", "delete", "deleteAll") or ended.
    void storeTaskStarted(const QString& kind, const QString& query);
    void storeTaskFinished();

private:
    void onQueryChanged(const QString& query);
    void startLoad();
    void startSearch();
    void setRecords(std::vector<TranscriptRecord> records);
    void setPage(TranscriptPage page, QString query);
    void refresh();
    void loadMoreWhenNearTheEnd();
    QCoro::Task<> loadBody();
    QCoro::Task<> searchBody();
    QCoro::Task<> moreBody();
    QCoro::Task<> deleteBody(TranscriptRecord record);
    QCoro::Task<> deleteAllBody();
    // After a deletion: the popover's last transcription goes with the deleted record (`id`),
    // or with every record (none).
    void forgetLastTranscription(bool deleted, const std::optional<Uuid>& id);
    QCoro::Task<> resetCopied(Uuid id);

    AppState& appState_;
    TranscriptListState state_;
    DelayedSearch delayedSearch_;
    SearchHeaderBar* header_;
    QListView* list_;
    TranscriptListModel* model_;
    CentredMessage* empty_;
    CentredMessage* error_;
    HistoryContentStack* content_;
    QPointer<QMessageBox> alert_;
    int pending_ = 0;
    // The query whose hits the list shows (empty: the recent list), where its next page
    // starts, and a count of the lists shown, so a page read for an earlier list is dropped.
    QString listQuery_;
    std::optional<TranscriptPageCursor> next_;
    int listVersion_ = 0;
    bool readingMore_ = false;
};

}  // namespace velory::app
