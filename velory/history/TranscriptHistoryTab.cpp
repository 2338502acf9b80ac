#include "velory/history/TranscriptHistoryTab.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/tasks/PoolTask.h"

#include <QCoroFuture>
#include "velory/ui/SymbolImage.h"
#include "velory/history/HistoryText.h"
#include "velory/history/RowTextLayout.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QMessageBox>
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace velory::app {

// ---- model ----

namespace {

// The day headers and rows of `groups`, in display order.
std::vector<std::pair<int, int>> flattened(const std::vector<DateGroup>& groups) {
    std::vector<std::pair<int, int>> entries;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        entries.emplace_back(g, -1);
        for (int r = 0; r < static_cast<int>(groups[g].records.size()); ++r) entries.emplace_back(g, r);
    }
    return entries;
}

// Whether `longer` shows every header and row of `shorter` in the same places, then more.
bool extends(const std::vector<DateGroup>& longer, const std::vector<DateGroup>& shorter) {
    if (longer.size() < shorter.size()) return false;
    for (std::size_t g = 0; g < shorter.size(); ++g) {
        if (longer[g].key != shorter[g].key || longer[g].records.size() < shorter[g].records.size()) return false;
        if (g + 1 < shorter.size() && longer[g].records.size() != shorter[g].records.size()) return false;
        for (std::size_t r = 0; r < shorter[g].records.size(); ++r) {
            if (longer[g].records[r].id != shorter[g].records[r].id) return false;
        }
    }
    return true;
}

}  // namespace

void TranscriptListModel::setGroups(std::vector<DateGroup> groups, QString matchQuery) {
    std::vector<Entry> entries;
    for (const auto& [g, r] : flattened(groups)) entries.push_back({g, r});
    // A page added below keeps the rows above where they are (and the scroll position).
    if (matchQuery == matchQuery_ && !entries_.empty() && entries.size() > entries_.size() && extends(groups, groups_)) {
        const int first = static_cast<int>(entries_.size());
        beginInsertRows({}, first, static_cast<int>(entries.size()) - 1);
        groups_ = std::move(groups);
        entries_ = std::move(entries);
        endInsertRows();
        return;
    }
    beginResetModel();
    groups_ = std::move(groups);
    entries_ = std::move(entries);
    matchQuery_ = std::move(matchQuery);
    endResetModel();
}

const TranscriptRecord* TranscriptListModel::record(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return nullptr;
    const Entry& entry = entries_[index.row()];
    if (entry.record < 0) return nullptr;
    return &groups_[entry.group].records[entry.record];
}

void TranscriptListModel::setCopied(const Uuid& id, bool copied) {
    copied_[id] = copied;
    if (!copied) copied_.erase(id);
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
        const TranscriptRecord* shown = record(index(row));
        if (shown && shown->id == id) Q_EMIT dataChanged(index(row), index(row), {copiedRole});
    }
}

bool TranscriptListModel::removeRecord(const Uuid& id) {
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
        const Entry entry = entries_[row];
        if (entry.record < 0 || groups_[entry.group].records[entry.record].id != id) continue;
        DateGroup& group = groups_[entry.group];
        const bool lastOfDay = group.records.size() == 1;
        const int first = lastOfDay ? row - 1 : row;
        beginRemoveRows({}, first, row);
        if (lastOfDay) {
            groups_.erase(groups_.begin() + entry.group);
        } else {
            group.records.erase(group.records.begin() + entry.record);
        }
        entries_.clear();
        for (const auto& [g, r] : flattened(groups_)) entries_.push_back({g, r});
        endRemoveRows();
        return true;
    }
    return false;
}

bool TranscriptListModel::isCopied(const Uuid& id) const {
    const auto found = copied_.find(id);
    return found != copied_.end() && found->second;
}

int TranscriptListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return {};
    const Entry& entry = entries_[index.row()];
    switch (role) {
    case isHeaderRole: return entry.record < 0;
    case headerTextRole: return groups_[entry.group].key;
    case copiedRole: {
        const TranscriptRecord* shown = record(index);
        return shown && isCopied(shown->id);
    }
    case Qt::DisplayRole: {
        if (entry.record < 0) return groups_[entry.group].key;
        return QString::fromStdString(groups_[entry.group].records[entry.record].text);
    }
    case matchQueryRole: return matchQuery_;
    default: return {};
    }
}

// ---- delegate ----

namespace {

constexpr int kSideInset = 16;
constexpr int kVerticalPadding = 4 + 4;  // the row's own padding inside the list's
constexpr int kButtonSize = 18;
constexpr int kMaxTextLines = 3;
// The next page is read when the rows below the window are fewer than this.
constexpr int kRowsLeftWhenMoreIsRead = 30;

// The width rows are laid out in: the list's viewport, which excludes its scroll bar.
int rowWidth(const QStyleOptionViewItem& option, int fallback) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
    return option.rect.width() > 0 ? option.rect.width() : fallback;
}

int captionLineHeight() { return std::max(QFontMetrics(tokens::monoCaption()).height(), kButtonSize); }

}  // namespace

QStringList HistoryRowDelegate::textLines(const QModelIndex& index, int rowWidth) {
    return rowTextLines(index.data(Qt::DisplayRole).toString(), index.data(TranscriptListModel::matchQueryRole).toString(),
                        tokens::monoBody(), std::max(100, rowWidth) - 2 * kSideInset, kMaxTextLines);
}

QRect HistoryRowDelegate::deleteButtonRect(const QRect& row) {
    const int bottom = row.bottom() - kVerticalPadding + 1;
    return QRect(row.right() - kSideInset - kButtonSize + 1, bottom - captionLineHeight() + (captionLineHeight() - kButtonSize) / 2,
                 kButtonSize, kButtonSize);
}

QRect HistoryRowDelegate::copyButtonRect(const QRect& row) {
    return deleteButtonRect(row).translated(-(kButtonSize + 8), 0);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = std::max(100, rowWidth(option, 560));
    if (index.data(TranscriptListModel::isHeaderRole).toBool())
        return QSize(width, QFontMetrics(tokens::monoLabel()).height() + 16);
    const QFontMetrics body(tokens::monoBody());
    const int lines = static_cast<int>(textLines(index, width).size());
    return QSize(width, kVerticalPadding * 2 + lines * body.lineSpacing() + 4 + captionLineHeight());
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QPalette& appearance = option.palette;
    const QRect row = option.rect;
    if (index.data(TranscriptListModel::isHeaderRole).toBool()) {
        painter->setFont(tokens::monoLabel());
        painter->setPen(tokens::inkTertiary().resolve(appearance));
        painter->drawText(row.adjusted(kSideInset, 0, -kSideInset, -4), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(TranscriptListModel::headerTextRole).toString());
        painter->restore();
        return;
    }
    const auto* model = static_cast<const TranscriptListModel*>(index.model());
    const TranscriptRecord* record = model->record(index);
    if (!record) {
        painter->restore();
        return;
    }
    // The row's hairline at its top, but not under a header.
    const QModelIndex above = index.siblingAtRow(index.row() - 1);
    if (above.isValid() && !above.data(TranscriptListModel::isHeaderRole).toBool()) {
        painter->setPen(tokens::hairline().resolve(appearance));
        painter->drawLine(row.left() + kSideInset, row.top(), row.right() - kSideInset, row.top());
    }

    // The width the row was measured in, so its lines are the ones its height was made for.
    const int width = std::max(100, rowWidth(option, row.width()));
    const int textWidth = width - 2 * kSideInset;
    const QFontMetrics body(tokens::monoBody());
    painter->setFont(tokens::monoBody());
    painter->setPen(tokens::inkSecondary().resolve(appearance));
    int y = row.top() + kVerticalPadding;
    for (const QString& line : textLines(index, width)) {
        painter->drawText(QRect(row.left() + kSideInset, y, textWidth, body.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += body.lineSpacing();
    }

    QStringList details;
    if (record->sourceApp) details.push_back(QString::fromStdString(*record->sourceApp));
    details.push_back(durationSecondsText(record->durationSeconds));
    details.push_back(shortTimeText(record->timestamp));
    const QRect copyRect = copyButtonRect(row);
    painter->setFont(tokens::monoCaption());
    painter->setPen(tokens::inkTertiary().resolve(appearance));
    const QFontMetrics caption(tokens::monoCaption());
    int x = row.left() + kSideInset;
    for (const QString& detail : details) {
        const int w = caption.horizontalAdvance(detail);
        painter->drawText(QRect(x, copyRect.top(), w, copyRect.height()), Qt::AlignLeft | Qt::AlignVCenter, detail);
        x += w + 8;
    }

    const bool copied = index.data(TranscriptListModel::copiedRole).toBool();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize iconSize(14, 14);
    auto drawSymbol = [&](const QRect& rect, const QString& name, const ColorToken& color) {
        const QPixmap pixmap = SymbolImage::render(name, iconSize, color.resolve(appearance), ratio);
        painter->drawPixmap(QRect(rect.center() - QPoint(iconSize.width() / 2 - 1, iconSize.height() / 2 - 1), iconSize),
                            pixmap);
    };
    if (copied) {
        drawSymbol(copyRect, QStringLiteral("checkmark"), tokens::accent());
    } else {
        drawSymbol(copyRect, QStringLiteral("doc.on.doc"), tokens::inkTertiary());
    }
    drawSymbol(deleteButtonRect(row), QStringLiteral("trash"), tokens::inkTertiary());
    painter->restore();
}

bool HistoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    if (index.data(TranscriptListModel::isHeaderRole).toBool()) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    if (copyButtonRect(option.rect).contains(at)) {
        Q_EMIT copyClicked(index);
        return true;
    }
    if (deleteButtonRect(option.rect).contains(at)) {
        Q_EMIT deleteClicked(index);
        return true;
    }
    return false;
}

// ---- tab ----

TranscriptHistoryTab::TranscriptHistoryTab(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState), delayedSearch_(appState.taskClock(), this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new SearchHeaderBar(this);
    column->addWidget(header_);

    model_ = new TranscriptListModel(this);
    list_ = new QListView(this);
    list_->setModel(model_);
    auto* delegate = new HistoryRowDelegate(list_);
    list_->setItemDelegate(delegate);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(false);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    // Rows are measured in batches between events, not a whole page at once; twenty rows'
    // text layouts fill the window, a hundred held the window still for 15-25 ms.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(20);
    empty_ = new CentredMessage(QStringLiteral("doc.text.magnifyingglass"), 32, tokens::inkTertiary(), 8, this);
    error_ = new CentredMessage(QStringLiteral("exclamationmark.triangle"), 24, tokens::danger(), 16, this);
    error_->setObjectName(QStringLiteral("transcriptLoadError"));
    content_ = new HistoryContentStack(list_, empty_, error_, this);
    column->addWidget(content_, 1);

    connect(delegate, &HistoryRowDelegate::copyClicked, this, [this](const QModelIndex& index) {
        if (const TranscriptRecord* record = model_->record(index)) copyToPasteboard(*record);
    });
    connect(delegate, &HistoryRowDelegate::deleteClicked, this, [this](const QModelIndex& index) {
        if (const TranscriptRecord* record = model_->record(index)) deleteRecord(*record);
    });
    // The next page is read while the rows above the end still fill most of a screen.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadMoreWhenNearTheEnd(); });
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { loadMoreWhenNearTheEnd(); });
    connect(header_->field(), &QLineEdit::textChanged, this, &TranscriptHistoryTab::onQueryChanged);
    connect(header_->field(), &QLineEdit::returnPressed, this, &TranscriptHistoryTab::performSearch);
    connect(header_->clearButton(), &QToolButton::clicked, this, &TranscriptHistoryTab::clearSearch);
    connect(header_->deleteAllButton(), &QToolButton::clicked, this, &TranscriptHistoryTab::showDeleteAllConfirmation);

    // A new history opened while the window is open lists what it holds.
    connect(&appState_, &AppState::transcriptStoreChanged, this, &TranscriptHistoryTab::loadRecords);

    // Loaded with the window, whatever tab is in front.
    loadRecords();
}

TranscriptHistoryTab::~TranscriptHistoryTab() = default;

void TranscriptHistoryTab::refresh() {
    model_->setGroups(groupedRecords(), listQuery_);
    header_->clearButton()->setVisible(state_.showsClearButton());
    header_->deleteAllButton()->setVisible(state_.showsDeleteAllButton());
    empty_->setText(state_.emptyStateMessage());
    error_->setText(state_.loadError.value_or(QString()));
    content_->show(state_.content());
}

std::vector<DateGroup> TranscriptHistoryTab::groupedRecords() const {
    // One formatter for the pass, made afresh so a changed locale shows at the next render.
    const MediumDateFormatter formatter;
    return groupRecordsByDay(state_.records, [&formatter](Instant instant) { return formatter.text(instant); });
}

void TranscriptHistoryTab::loadRecords() { startLoad(); }

void TranscriptHistoryTab::startLoad() {
    state_.isLoading = true;
    refresh();
    loadBody();
}

void TranscriptHistoryTab::startSearch() {
    state_.isLoading = true;
    refresh();
    searchBody();
}

void TranscriptHistoryTab::performSearch() {
    if (!state_.searchQuery.isEmpty()) {
        startSearch();
    } else {
        startLoad();
    }
}

void TranscriptHistoryTab::clearSearch() {
    // Emptying the field runs the typing rule, which loads a second time.
    state_.isLoading = true;
    refresh();
    loadBody();
    header_->field()->clear();
}

void TranscriptHistoryTab::onQueryChanged(const QString& query) {
    state_.searchQuery = query;
    if (actionForQueryChange(query) == QueryChangeAction::searchAfterDelay) {
        const QPointer<TranscriptHistoryTab> self(this);
        delayedSearch_.restart([self] {
            if (self) self->performSearch();
        });
        header_->clearButton()->setVisible(state_.showsClearButton());
        empty_->setText(state_.emptyStateMessage());
        return;
    }
    // An emptied field: the pending delayed search is kept, as typed.
    startLoad();
}

void TranscriptHistoryTab::setRecords(std::vector<TranscriptRecord> records) {
    state_.records = std::move(records);
    state_.isLoading = false;
    next_.reset();
    ++listVersion_;
    refresh();
}

void TranscriptHistoryTab::setPage(TranscriptPage page, QString query) {
    state_.records = std::move(page.records);
    state_.isLoading = false;
    next_ = std::move(page.next);
    listQuery_ = std::move(query);
    ++listVersion_;
    refresh();
    list_->scrollToTop();
}

void TranscriptHistoryTab::loadMoreWhenNearTheEnd() {
    // Judged by the rows in view rather than the scroll bar, whose range shrinks for a
    // while as the list lays its rows out again in batches.
    const int rows = model_->rowCount();
    if (!next_ || rows == 0 || !list_->isVisible() || list_->viewport()->height() <= 0) return;
    // Rows not laid out yet have no place, so neither counts before the layout reaches them.
    const QRect last = list_->visualRect(model_->index(rows - 1));
    const bool endInView = last.isValid() && last.top() < list_->viewport()->height();
    const QModelIndex lowest = list_->indexAt(QPoint(list_->viewport()->width() / 2, list_->viewport()->height() - 1));
    if (endInView || (lowest.isValid() && lowest.row() >= rows - kRowsLeftWhenMoreIsRead)) loadMore();
}

void TranscriptHistoryTab::loadMore() {
    if (!next_ || readingMore_ || state_.isLoading) return;
    moreBody();
}

QCoro::Task<> TranscriptHistoryTab::loadBody() {
    const QPointer<TranscriptHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("load"), QString());
    TranscriptPage page;
    std::optional<QString> loadError;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        try {
            QFuture<TranscriptPage> fetch =
                runOnPool(*pool, [store] { return store->fetchRecentPage(kRecentLimit, std::nullopt).get(); });
            page = co_await fetch;
        } catch (const std::exception&) {
            page = {};  // a failed load shows the empty list
        }
    } else {
        loadError = transcriptLoadErrorText(appState_.storeStatus().openFailure);
    }
    if (!self) co_return;
    --pending_;
    state_.loadError = std::move(loadError);
    setPage(std::move(page), QString());
    Q_EMIT storeTaskFinished();
}

QCoro::Task<> TranscriptHistoryTab::searchBody() {
    const QPointer<TranscriptHistoryTab> self(this);
    ++pending_;
    const QString query = state_.searchQuery;
    Q_EMIT storeTaskStarted(QStringLiteral("search"), query);
    TranscriptPage page;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        std::string text = query.toStdString();
        try {
            QFuture<TranscriptPage> fetch =
                runOnPool(*pool, [store, text] { return store->searchPage(text, kRecentLimit, std::nullopt).get(); });
            page = co_await fetch;
        } catch (const std::exception&) {
            page = {};
        }
    }
    if (!self) co_return;
    --pending_;
    setPage(std::move(page), query);
    Q_EMIT storeTaskFinished();
}

QCoro::Task<> TranscriptHistoryTab::moreBody() {
    const QPointer<TranscriptHistoryTab> self(this);
    std::shared_ptr<TranscriptStore> store = appState_.transcriptStore();
    if (!store) co_return;
    ++pending_;
    readingMore_ = true;
    const int version = listVersion_;
    const QString query = listQuery_;
    const TranscriptPageCursor after = *next_;
    Q_EMIT storeTaskStarted(QStringLiteral("more"), query);
    std::shared_ptr<QThreadPool> pool = appState_.services().pool;
    std::optional<TranscriptPage> page;
    try {
        std::string text = query.toStdString();
        QFuture<TranscriptPage> fetch = runOnPool(*pool, [store, text, after] {
            return text.empty() ? store->fetchRecentPage(kRecentLimit, after).get()
                                : store->searchPage(text, kRecentLimit, after).get();
        });
        page = co_await fetch;
    } catch (const std::exception&) {
        // The rows shown stay; scrolling to the end again tries once more.
    }
    if (!self) co_return;
    --pending_;
    readingMore_ = false;
    if (page && version == listVersion_) {
        state_.records.insert(state_.records.end(), std::make_move_iterator(page->records.begin()),
                              std::make_move_iterator(page->records.end()));
        next_ = std::move(page->next);
        refresh();
    }
    Q_EMIT storeTaskFinished();
}

void TranscriptHistoryTab::deleteRecord(const TranscriptRecord& record) { deleteBody(record); }

QCoro::Task<> TranscriptHistoryTab::deleteBody(TranscriptRecord record) {
    const QPointer<TranscriptHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("delete"), QString());
    bool deleted = false;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        const Uuid id = record.id;
        bool deleted = true;
        try {
            QFuture<void> removal = runOnPool(*pool, [store, id] { store->deleteTranscript(id).get(); });
            co_await removal;
            deleted = true;
        } catch (const std::exception&) {
            deleted = false;  // the reload below shows what the store holds
        }
        if (!self) co_return;
        forgetLastTranscription(deleted, id);
    }
    if (!self) co_return;
    --pending_;
    const auto shown = std::find_if(state_.records.begin(), state_.records.end(),
                                     [&](const TranscriptRecord& r) { return r.id == record.id; });
    if (deleted && shown != state_.records.end() && !state_.isLoading) {
        // The other rows and the page cursor stay as they are, and so does the scroll position.
        state_.records.erase(shown);
        model_->removeRecord(record.id);
        header_->deleteAllButton()->setVisible(state_.showsDeleteAllButton());
        if (state_.records.empty()) {
            if (next_) {
                performSearch();
            } else {
                refresh();
            }
        }
    } else {
        // The list of the query in the field, from its start.
        performSearch();
    }
    Q_EMIT storeTaskFinished();
}

void TranscriptHistoryTab::showDeleteAllConfirmation() {
    if (alert_) return;
    //% "Delete everything in this tab?"
    const QString title = qtTrId("history.delete_all_title");
    //% "Every item of this tab is deleted, including those the search hides."
    const QString message = qtTrId("history.delete_all_message");
    alert_ = openDeleteAlert(this, title, message, [this] { deleteAllRecords(); });
}

void TranscriptHistoryTab::deleteAllRecords() { deleteAllBody(); }

QCoro::Task<> TranscriptHistoryTab::deleteAllBody() {
    const QPointer<TranscriptHistoryTab> self(this);
    std::shared_ptr<TranscriptStore> store = appState_.transcriptStore();
    if (!store) {
        setRecords({});
        co_return;
    }
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("deleteAll"), QString());
    std::shared_ptr<QThreadPool> pool = appState_.services().pool;
    bool deleted = true;
    try {
        QFuture<void> removal = runOnPool(*pool, [store] { store->deleteAll().get(); });
        co_await removal;
    } catch (const std::exception&) {
        deleted = false;
    }
    if (!self) co_return;
    --pending_;
    forgetLastTranscription(deleted, std::nullopt);
    if (deleted) {
        setRecords({});
    } else {
        startLoad();
    }
    Q_EMIT storeTaskFinished();
}

void TranscriptHistoryTab::forgetLastTranscription(bool deleted, const std::optional<Uuid>& id) {
    // The popover shows the last transcription from memory; once it is gone from the
    // history it is gone from there too.
    const auto& last = appState_.lastTranscription();
    if (deleted && last && (!id || last->id == *id)) appState_.setLastTranscription(std::nullopt);
}

void TranscriptHistoryTab::copyToPasteboard(const TranscriptRecord& record) {
    copyPlainText(QString::fromStdString(record.text));
    model_->setCopied(record.id, true);
    resetCopied(record.id);
}

QCoro::Task<> TranscriptHistoryTab::resetCopied(Uuid id) {
    const QPointer<TranscriptHistoryTab> self(this);
    TaskClock& clock = appState_.taskClock();
    co_await clock.sleepFor(kCopiedFor);
    if (!self) co_return;
    model_->setCopied(id, false);
}

}  // namespace velory::app
