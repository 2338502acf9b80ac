// TranscriptHistoryTab: the history window's list of dictated transcripts, grouped by day,
// newest first, with a search field, copy and delete per row and delete-all.
//
// The list is one QListView over TranscriptListModel (day headers and rows, flattened) drawn
// by HistoryRowDelegate, so a search of any size makes no widget per row. Every store call
// runs on the pool and is awaited on the GUI thread; loads, searches and deletes are never
// cancelled and the last one to finish decides what the list shows. A task that ends after
// the tab is gone writes nothing. Store failures show as an empty list, never as a message.
#pragma once

#include "velory/history/HistoryLogic.h"
#include "velory/history/HistoryWidgets.h"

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

namespace velory {
class TranscriptStore;
}

namespace velory::app {

class AppState;

// The day headers and transcript rows of the list, in display order.
class TranscriptListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { isHeaderRole = Qt::UserRole + 1, headerTextRole, copiedRole };

    explicit TranscriptListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setGroups(std::vector<DateGroup> groups);
    const std::vector<DateGroup>& groups() const { return groups_; }
    // The record of a row; null for a header.
    const TranscriptRecord* record(const QModelIndex& index) const;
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
    std::map<Uuid, bool> copied_;
};

// Paints a day header or a transcript row: text (at most three lines), then source app,
// duration and time, and the copy and delete buttons.
class HistoryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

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
    static constexpr int kRecentLimit = 200;
    static constexpr std::chrono::seconds kCopiedFor{2};

    explicit TranscriptHistoryTab(AppState& appState, QWidget* parent = nullptr);
    ~TranscriptHistoryTab() override;

    void loadRecords();
    void performSearch();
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
    // The delete-all alert while it is open.
    QMessageBox* deleteAllAlert() const { return alert_; }
    void showDeleteAllConfirmation();

Q_SIGNALS:
    // A store task started ("load", "search", "delete", "deleteAll") or ended.
    void storeTaskStarted(const QString& kind, const QString& query);
    void storeTaskFinished();

private:
    void onQueryChanged(const QString& query);
    void startLoad();
    void startSearch();
    void setRecords(std::vector<TranscriptRecord> records);
    void refresh();
    QCoro::Task<> loadBody();
    QCoro::Task<> searchBody();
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
    HistoryContentStack* content_;
    QPointer<QMessageBox> alert_;
    int pending_ = 0;
};

}  // namespace velory::app
