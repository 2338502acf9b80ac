#include "velory/history/SessionHistoryTab.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/tasks/PoolTask.h"

#include <QCoroFuture>
#include "velory/ui/SymbolImage.h"
#include "velory/ui/ZemHairline.h"
#include "velory/history/HistoryText.h"
#include "velory/history/SessionDetailView.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

namespace velory::app {

void SessionListModel::setSessions(std::vector<MeetingSession> sessions) {
    beginResetModel();
    sessions_ = std::move(sessions);
    endResetModel();
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(sessions_.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(sessions_.size())) return {};
    if (role == Qt::DisplayRole) return sessionTitleText(sessions_[index.row()]);
    return {};
}

namespace {

constexpr int kSessionRowSide = 12;
constexpr int kSessionRowVertical = 4 + 4;

}  // namespace

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(0, 2 * kSessionRowVertical + QFontMetrics(tokens::monoBody()).height() + 4 +
                        QFontMetrics(tokens::monoCaption()).height());
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SessionListModel*>(index.model());
    const MeetingSession& session = model->sessions()[index.row()];
    const QPalette& appearance = option.palette;
    painter->save();
    const QRect row = option.rect.adjusted(4, 1, -4, -1);
    if (option.state & QStyle::State_Selected) {
        QColor fill = tokens::accent().resolve(appearance);
        fill.setAlphaF(0.16f);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(row, 6, 6);
    }
    const int width = row.width() - 2 * kSessionRowSide;
    const QFontMetrics body(tokens::monoBody());
    int y = option.rect.top() + kSessionRowVertical;
    painter->setFont(tokens::monoBody());
    painter->setPen(tokens::inkSecondary().resolve(appearance));
    painter->drawText(QRect(row.left() + kSessionRowSide, y, width, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      body.elidedText(sessionTitleText(session), Qt::ElideRight, width));
    y += body.height() + 4;
    const QFontMetrics caption(tokens::monoCaption());
    painter->setFont(tokens::monoCaption());
    painter->setPen(tokens::inkTertiary().resolve(appearance));
    int x = row.left() + kSessionRowSide;
    for (const QString& fact : {mediumDateText(session.startedAt), formatDurationShort(session.durationSeconds),
                                segmentCountText(session.segmentCount)}) {
        const int w = caption.horizontalAdvance(fact);
        painter->drawText(QRect(x, y, w, caption.height()), Qt::AlignLeft | Qt::AlignVCenter, fact);
        x += w + 8;
    }
    painter->restore();
}

SessionHistoryTab::SessionHistoryTab(AppState& appState, std::string sourceType, QWidget* parent)
    : QWidget(parent), appState_(appState), delayedSearch_(appState.taskClock(), this) {
    state_.sourceType = std::move(sourceType);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new SearchHeaderBar(this);
    column->addWidget(header_);
    column->addWidget(new ZemHairline(this));

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    model_ = new SessionListModel(this);
    list_ = new QListView(split_);
    list_->setModel(model_);
    list_->setItemDelegate(new SessionRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMinimumWidth(200);
    detail_ = new SessionDetailView(appState, split_);
    detail_->setMinimumWidth(260);
    split_->addWidget(list_);
    split_->addWidget(detail_);
    split_->setStretchFactor(0, 2);
    split_->setStretchFactor(1, 3);
    split_->setSizes({240, 360});

    empty_ = new CentredMessage(QStringLiteral("waveform"), 32, tokens::inkTertiary(), 8, this);
    error_ = new CentredMessage(QStringLiteral("exclamationmark.triangle"), 24, tokens::danger(), 16, this);
    content_ = new HistoryContentStack(split_, empty_, error_, this);
    column->addWidget(content_, 1);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (showingSelection_) return;
        const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) return;  // the list never deselects by itself
        selectSession(model_->sessions()[chosen.front().row()]);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid()) return;
        const MeetingSession session = model_->sessions()[index.row()];
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* remove = menu->addAction(SymbolImage::icon(QStringLiteral("trash"), tokens::danger().resolve(palette())),
                                          qtTrId("history.delete_button"));
        connect(remove, &QAction::triggered, this, [this, session] { confirmDeleteSession(session); });
        menu_ = menu;
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(header_->field(), &QLineEdit::textChanged, this, &SessionHistoryTab::onQueryChanged);
    connect(header_->field(), &QLineEdit::returnPressed, this, &SessionHistoryTab::performSearch);
    connect(header_->clearButton(), &QToolButton::clicked, this, &SessionHistoryTab::clearSearch);
    connect(header_->deleteAllButton(), &QToolButton::clicked, this, &SessionHistoryTab::showDeleteAllConfirmation);
    // A new history opened while the window is open lists what it holds.
    connect(&appState_, &AppState::transcriptStoreChanged, this, &SessionHistoryTab::loadSessions);

    refresh();
    loadSessions();
}

SessionHistoryTab::~SessionHistoryTab() = default;

int SessionHistoryTab::pendingTasks() const { return pending_ + detail_->pendingTasks(); }

void SessionHistoryTab::refresh() {
    if (model_->sessions() != state_.sessions) model_->setSessions(state_.sessions);
    showSelectionInList();
    header_->clearButton()->setVisible(state_.showsClearButton());
    header_->deleteAllButton()->setVisible(state_.showsDeleteAllButton());
    empty_->setText(state_.emptyStateText());
    error_->setText(state_.loadError.value_or(QString()));
    content_->show(state_.content());
}

void SessionHistoryTab::showSelectionInList() {
    showingSelection_ = true;
    list_->selectionModel()->clearSelection();
    if (state_.selectedSession) {
        const auto& shown = model_->sessions();
        for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
            if (shown[row] == *state_.selectedSession) {
                list_->selectionModel()->select(model_->index(row), QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
    }
    showingSelection_ = false;
}

void SessionHistoryTab::selectSession(const std::optional<MeetingSession>& session) {
    state_.selectedSession = session;
    showSelectionInList();
    detail_->setSession(session);
}

void SessionHistoryTab::loadSessions() { startLoad(); }

void SessionHistoryTab::startLoad() {
    state_.isLoading = true;
    refresh();
    loadBody();
}

void SessionHistoryTab::performSearch() {
    state_.isLoading = true;
    refresh();
    if (state_.searchQuery.isEmpty()) {
        loadBody();
    } else {
        searchBody();
    }
}

void SessionHistoryTab::clearSearch() {
    state_.isLoading = true;
    refresh();
    loadBody();
    header_->field()->clear();  // the typing rule loads a second time
}

void SessionHistoryTab::onQueryChanged(const QString& query) {
    state_.searchQuery = query;
    if (actionForQueryChange(query) == QueryChangeAction::searchAfterDelay) {
        const QPointer<SessionHistoryTab> self(this);
        delayedSearch_.restart([self] {
            if (self) self->performSearch();
        });
        header_->clearButton()->setVisible(state_.showsClearButton());
        empty_->setText(state_.emptyStateText());
        return;
    }
    startLoad();
}

QCoro::Task<> SessionHistoryTab::loadBody() {
    const QPointer<SessionHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("load"), QString());
    std::optional<std::vector<MeetingSession>> loaded;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        std::optional<std::string> kind = state_.sourceType;
        try {
            QFuture<std::vector<MeetingSession>> fetch = runOnPool(
                *pool, [store, kind] { return store->fetchSessions(kind, SessionListState::kRecentLimit).get(); });
            loaded = co_await fetch;
        } catch (const std::exception&) {
            loaded.reset();  // the error state, the old list behind it
        }
    }
    if (!self) co_return;
    --pending_;
    state_.finishLoad(std::move(loaded));
    refresh();
    Q_EMIT storeTaskFinished();
}

QCoro::Task<> SessionHistoryTab::searchBody() {
    const QPointer<SessionHistoryTab> self(this);
    ++pending_;
    const QString query = state_.searchQuery;
    Q_EMIT storeTaskStarted(QStringLiteral("search"), query);
    std::vector<MeetingSession> found;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        std::optional<std::string> kind = state_.sourceType;
        std::string text = query.toStdString();
        try {
            QFuture<std::vector<MeetingSession>> fetch =
                runOnPool(*pool, [store, kind, text] { return store->searchSessions(text, kind).get(); });
            found = co_await fetch;
        } catch (const std::exception&) {
            found.clear();
        }
    }
    if (!self) co_return;
    --pending_;
    state_.finishSearch(std::move(found));
    refresh();
    Q_EMIT storeTaskFinished();
}

void SessionHistoryTab::deleteSession(const MeetingSession& session) { deleteBody(session); }

QCoro::Task<> SessionHistoryTab::deleteBody(MeetingSession session) {
    const QPointer<SessionHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("delete"), QString());
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        const Uuid id = session.id;
        try {
            QFuture<void> removal = runOnPool(*pool, [store, id] { store->deleteSession(id).get(); });
            co_await removal;
        } catch (const std::exception&) {
            // the selection rule and the reload run as after a success
        }
    }
    if (!self) co_return;
    --pending_;
    if (state_.clearSelectionIfDeleted(session.id)) {
        detail_->setSession(std::nullopt);
        detail_->clearSegments();
    }
    startLoad();
    Q_EMIT storeTaskFinished();
}

void SessionHistoryTab::deleteAllSessions() { deleteAllBody(); }

QCoro::Task<> SessionHistoryTab::deleteAllBody() {
    const QPointer<SessionHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("deleteAll"), QString());
    bool deleted = true;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        std::optional<std::string> kind = state_.sourceType;
        try {
            QFuture<void> removal = runOnPool(*pool, [store, kind] { store->deleteAllSessions(kind).get(); });
            co_await removal;
        } catch (const std::exception&) {
            deleted = false;
        }
    }
    if (!self) co_return;
    --pending_;
    if (deleted) {
        state_.clearAll();
        detail_->setSession(std::nullopt);
        detail_->clearSegments();
        refresh();
    } else {
        startLoad();
    }
    Q_EMIT storeTaskFinished();
}

void SessionHistoryTab::openAlert(const QString& title, const QString& message, std::function<void()> onConfirm) {
    if (alert_) return;
    alert_ = openDeleteAlert(this, title, message, std::move(onConfirm));
}

void SessionHistoryTab::showDeleteAllConfirmation() {
    openAlert(qtTrId("history.delete_all_title"), qtTrId("history.delete_all_message"), [this] { deleteAllSessions(); });
}

void SessionHistoryTab::confirmDeleteSession(const MeetingSession& session) {
    //% "Delete session?"
    openAlert(qtTrId("history.delete_session_title"), deleteSessionMessageText(sessionTitleText(session)),
              [this, session] { deleteSession(session); });
}

}  // namespace velory::app
