#include "velory/history/TranscriptHistoryTab.h"

#include "velory/AppServices.h"
#include "velory/AppState.h"
#include "velory/DesignTokens.h"
#include "velory/PoolTask.h"

#include <QCoroFuture>
#include "velory/SymbolImage.h"
#include "velory/history/HistoryText.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QMessageBox>
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace velory::app {

// ---- model ----

void TranscriptListModel::setGroups(std::vector<DateGroup> groups) {
    beginResetModel();
    groups_ = std::move(groups);
    entries_.clear();
    for (int g = 0; g < static_cast<int>(groups_.size()); ++g) {
        entries_.push_back({g, -1});
        for (int r = 0; r < static_cast<int>(groups_[g].records.size()); ++r) entries_.push_back({g, r});
    }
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
    default: return {};
    }
}

// ---- delegate ----

namespace {

constexpr int kSideInset = 16;
constexpr int kVerticalPadding = 4 + 4;  // the row's own padding inside the list's
constexpr int kButtonSize = 18;
constexpr int kMaxTextLines = 3;

// The text laid out in `width`, at most three lines, the last elided.
QStringList wrappedLines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == kMaxTextLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.push_back(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.push_back(QString());
    return lines;
}

// The width rows are laid out in: the list's viewport, which excludes its scroll bar.
int rowWidth(const QStyleOptionViewItem& option, int fallback) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
    return option.rect.width() > 0 ? option.rect.width() : fallback;
}

int captionLineHeight() { return std::max(QFontMetrics(tokens::monoCaption()).height(), kButtonSize); }

}  // namespace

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
    const int lines = static_cast<int>(
        wrappedLines(index.data(Qt::DisplayRole).toString(), tokens::monoBody(), width - 2 * kSideInset).size());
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

    const int textWidth = row.width() - 2 * kSideInset;
    const QFontMetrics body(tokens::monoBody());
    painter->setFont(tokens::monoBody());
    painter->setPen(tokens::inkSecondary().resolve(appearance));
    int y = row.top() + kVerticalPadding;
    for (const QString& line : wrappedLines(QString::fromStdString(record->text), tokens::monoBody(), textWidth)) {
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
    // A search has no limit: rows are measured in batches between events, not all at once.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(100);
    empty_ = new CentredMessage(QStringLiteral("doc.text.magnifyingglass"), 32, tokens::inkTertiary(), 8, this);
    content_ = new HistoryContentStack(list_, empty_, nullptr, this);
    column->addWidget(content_, 1);

    connect(delegate, &HistoryRowDelegate::copyClicked, this, [this](const QModelIndex& index) {
        if (const TranscriptRecord* record = model_->record(index)) copyToPasteboard(*record);
    });
    connect(delegate, &HistoryRowDelegate::deleteClicked, this, [this](const QModelIndex& index) {
        if (const TranscriptRecord* record = model_->record(index)) deleteRecord(*record);
    });
    connect(header_->field(), &QLineEdit::textChanged, this, &TranscriptHistoryTab::onQueryChanged);
    connect(header_->field(), &QLineEdit::returnPressed, this, &TranscriptHistoryTab::performSearch);
    connect(header_->clearButton(), &QToolButton::clicked, this, &TranscriptHistoryTab::clearSearch);
    connect(header_->deleteAllButton(), &QToolButton::clicked, this, &TranscriptHistoryTab::showDeleteAllConfirmation);

    // Loaded with the window, whatever tab is in front.
    loadRecords();
}

TranscriptHistoryTab::~TranscriptHistoryTab() = default;

void TranscriptHistoryTab::refresh() {
    model_->setGroups(groupedRecords());
    header_->clearButton()->setVisible(state_.showsClearButton());
    header_->deleteAllButton()->setVisible(state_.showsDeleteAllButton());
    empty_->setText(state_.emptyStateMessage());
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
    refresh();
}

QCoro::Task<> TranscriptHistoryTab::loadBody() {
    const QPointer<TranscriptHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("load"), QString());
    std::vector<TranscriptRecord> records;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        try {
            QFuture<std::vector<TranscriptRecord>> fetch =
                runOnPool(*pool, [store] { return store->fetchRecent(kRecentLimit, 0).get(); });
            records = co_await fetch;
        } catch (const std::exception&) {
            records.clear();  // a failed load shows the empty list
        }
    }
    if (!self) co_return;
    --pending_;
    setRecords(std::move(records));
    Q_EMIT storeTaskFinished();
}

QCoro::Task<> TranscriptHistoryTab::searchBody() {
    const QPointer<TranscriptHistoryTab> self(this);
    ++pending_;
    const QString query = state_.searchQuery;
    Q_EMIT storeTaskStarted(QStringLiteral("search"), query);
    std::vector<TranscriptRecord> records;
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        std::string text = query.toStdString();
        try {
            QFuture<std::vector<TranscriptRecord>> fetch =
                runOnPool(*pool, [store, text] { return store->search(text).get(); });
            records = co_await fetch;
        } catch (const std::exception&) {
            records.clear();
        }
    }
    if (!self) co_return;
    --pending_;
    setRecords(std::move(records));
    Q_EMIT storeTaskFinished();
}

void TranscriptHistoryTab::deleteRecord(const TranscriptRecord& record) { deleteBody(record); }

QCoro::Task<> TranscriptHistoryTab::deleteBody(TranscriptRecord record) {
    const QPointer<TranscriptHistoryTab> self(this);
    ++pending_;
    Q_EMIT storeTaskStarted(QStringLiteral("delete"), QString());
    if (std::shared_ptr<TranscriptStore> store = appState_.transcriptStore()) {
        std::shared_ptr<QThreadPool> pool = appState_.services().pool;
        const Uuid id = record.id;
        bool deleted = true;
        try {
            QFuture<void> removal = runOnPool(*pool, [store, id] { store->deleteTranscript(id).get(); });
            co_await removal;
        } catch (const std::exception&) {
            deleted = false;  // the reload below shows what the store holds
        }
        if (!self) co_return;
        forgetLastTranscription(deleted, id);
    }
    if (!self) co_return;
    --pending_;
    // The recent list, also while a query stands.
    startLoad();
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
