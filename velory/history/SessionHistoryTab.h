// SessionHistoryTab: the history window's browser of stored sessions of one kind (meetings
// or monologues): the 50 newest, a search over their segments' text, the selected session's
// detail beside the list, and deletion of one session or of every session of the kind after
// a confirmation. A failed list load shows "meeting.load_error" over the list it had.
//
// Store calls run on the pool and are awaited on the GUI thread; none is cancelled, the last
// one to finish decides the list, and a task that ends after the tab is gone writes nothing.
#pragma once

#include "velory/history/HistoryLogic.h"
#include "velory/history/HistoryWidgets.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include <QMenu>
#include <QMessageBox>
class QSplitter;

namespace velory::app {

class AppState;
class SessionDetailView;

class SessionListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    void setSessions(std::vector<MeetingSession> sessions);
    const std::vector<MeetingSession>& sessions() const { return sessions_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<MeetingSession> sessions_;
};

// A session row: title on one line, then day, duration and segment count.
class SessionRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SessionHistoryTab final : public QWidget {
    Q_OBJECT

public:
    SessionHistoryTab(AppState& appState, std::string sourceType, QWidget* parent = nullptr);
    ~SessionHistoryTab() override;

    void loadSessions();
    void performSearch();
    void clearSearch();
    void deleteSession(const MeetingSession& session);
    void deleteAllSessions();
    QString emptyStateMessage() const { return state_.emptyStateMessage(); }

    // The user's choice in the list (none clears it).
    void selectSession(const std::optional<MeetingSession>& session);
    // Opens the delete alert of a session, as its row's menu does.
    void confirmDeleteSession(const MeetingSession& session);
    void showDeleteAllConfirmation();

    const SessionListState& state() const { return state_; }
    int pendingTasks() const;
    SearchHeaderBar* headerBar() const { return header_; }
    QListView* listView() const { return list_; }
    SessionListModel* model() const { return model_; }
    SessionDetailView* detail() const { return detail_; }
    HistoryContentStack* content() const { return content_; }
    QString emptyStateText() const { return empty_->text(); }
    QString errorText() const { return error_->text(); }
    QMessageBox* alert() const { return alert_; }
    // The row menu while it is open.
    QMenu* rowMenu() const { return menu_; }

Q_SIGNALS:
    void storeTaskStarted(const QString& kind, const QString& query);
    void storeTaskFinished();

private:
    void onQueryChanged(const QString& query);
    void startLoad();
    void refresh();
    void showSelectionInList();
    void openAlert(const QString& title, const QString& message, std::function<void()> onConfirm);
    QCoro::Task<> loadBody();
    QCoro::Task<> searchBody();
    QCoro::Task<> deleteBody(MeetingSession session);
    QCoro::Task<> deleteAllBody();

    AppState& appState_;
    SessionListState state_;
    DelayedSearch delayedSearch_;
    SearchHeaderBar* header_;
    QListView* list_;
    SessionListModel* model_;
    SessionDetailView* detail_;
    QSplitter* split_;
    CentredMessage* empty_;
    CentredMessage* error_;
    HistoryContentStack* content_;
    QPointer<QMessageBox> alert_;
    QPointer<QMenu> menu_;
    bool showingSelection_ = false;
    int pending_ = 0;
};

}  // namespace velory::app
