#include "velory/history/SessionDetailView.h"

#include "velory/sessions/MeetingSegmentRow.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/sessions/MeetingSegmentRow.h"
#include "velory/tasks/PoolTask.h"

#include <QCoroFuture>
#include "velory/ui/ZemHairline.h"
#include "velory/history/HistoryText.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace velory::app {

void SegmentListModel::setSegments(std::vector<MeetingSegment> segments) {
    beginResetModel();
    segments_ = std::move(segments);
    endResetModel();
}

int SegmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(segments_.size());
}

QVariant SegmentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(segments_.size())) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(segments_[index.row()].text);
    return {};
}

namespace {

constexpr int kSide = 16;
constexpr int kVertical = 8;
constexpr int kListPadding = 8;

int wrappedHeight(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines) * QFontMetrics(font).lineSpacing();
}

bool hasTranslation(const MeetingSegment& segment) {
    return segment.translatedText && !segment.translatedText->empty();
}

QFont speakerFont() {
    QFont font = tokens::monoLabel();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

}  // namespace

bool SegmentRowDelegate::drawsDivider(const QModelIndex& index) {
    return index.row() + 1 < index.model()->rowCount();
}

QSize SegmentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SegmentListModel*>(index.model());
    const MeetingSegment& segment = model->segments()[index.row()];
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = std::max(100, view ? view->viewport()->width() : option.rect.width() > 0 ? option.rect.width() : 400);
    const int textWidth = width - 2 * kSide;
    int height = kVertical + QFontMetrics(speakerFont()).height() + 4 +
                 wrappedHeight(QString::fromStdString(segment.text), tokens::monoBody(), textWidth);
    if (hasTranslation(segment))
        height += 4 + wrappedHeight(QString::fromStdString(*segment.translatedText), tokens::monoBody(), textWidth);
    height += kVertical;
    if (index.row() == 0) height += kListPadding;
    if (drawsDivider(index)) height += 1;
    else height += kListPadding;
    return QSize(width, height);
}

void SegmentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SegmentListModel*>(index.model());
    const MeetingSegment& segment = model->segments()[index.row()];
    const QPalette& appearance = option.palette;
    painter->save();
    QRect row = option.rect;
    if (index.row() == 0) row.setTop(row.top() + kListPadding);
    const int textWidth = row.width() - 2 * kSide;
    int y = row.top() + kVertical;

    const QFont speaker = speakerFont();
    const QFontMetrics speakerMetrics(speaker);
    // Stored segments carry no channel: names and colours as a meeting row without one.
    const QString label = QString::fromStdString(segment.speakerLabel);
    const QString name = speakerDisplayName(label).toUpper();
    painter->setFont(speaker);
    painter->setPen(speakerColor(label, std::nullopt, appearance));
    const int nameWidth = speakerMetrics.horizontalAdvance(name);
    painter->drawText(QRect(row.left() + kSide, y, nameWidth, speakerMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      name);
    painter->setFont(tokens::monoCaption());
    painter->setPen(tokens::inkTertiary().resolve(appearance));
    painter->drawText(QRect(row.left() + kSide + nameWidth + 8, y, textWidth, speakerMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, formatDurationClock(segment.startOffset));
    y += speakerMetrics.height() + 4;

    const QString text = QString::fromStdString(segment.text);
    int h = wrappedHeight(text, tokens::monoBody(), textWidth);
    painter->setFont(tokens::monoBody());
    painter->setPen(tokens::inkSecondary().resolve(appearance));
    painter->drawText(QRect(row.left() + kSide, y, textWidth, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    y += h;
    if (hasTranslation(segment)) {
        y += 4;
        const QString translation = QString::fromStdString(*segment.translatedText);
        h = wrappedHeight(translation, tokens::monoBody(), textWidth);
        painter->setPen(tokens::inkTertiary().resolve(appearance));
        painter->drawText(QRect(row.left() + kSide, y, textWidth, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          translation);
        y += h;
    }
    if (drawsDivider(index)) {
        painter->setPen(tokens::hairline().resolve(appearance));
        const int line = option.rect.bottom();
        painter->drawLine(row.left() + kSide, line, row.right() - kSide, line);
    }
    painter->restore();
}

SessionDetailView::SessionDetailView(AppState& appState, QWidget* parent) : QStackedWidget(parent), appState_(appState) {
    placeholder_ = new CentredMessage(QString(), 0, tokens::inkTertiary(), 16, this);
    //% "Select a session"
    placeholder_->setText(qtTrId("meeting.select_session"));
    addWidget(placeholder_);

    detail_ = new QWidget(this);
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new RaisedPanel(detail_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    title_ = new TokenLabel(tokens::monoSubheadline(), tokens::inkPrimary(), header);
    title_->setElideMode(Qt::ElideRight);
    titles->addWidget(title_);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(16);
    date_ = new TokenLabel(tokens::monoCaption(), tokens::inkTertiary(), header);
    duration_ = new TokenLabel(tokens::monoCaption(), tokens::inkTertiary(), header);
    facts->addWidget(date_);
    facts->addWidget(duration_);
    facts->addStretch(1);
    titles->addLayout(facts);
    headerRow->addLayout(titles, 1);
    copyAll_ = new SymbolButton(QStringLiteral("doc.on.doc"), tokens::inkTertiary(), header);
    //% "Copy all text"
    copyAll_->setToolTip(qtTrId("history.copy_all_text"));
    headerRow->addWidget(copyAll_);
    column->addWidget(header);
    column->addWidget(new ZemHairline(detail_));

    model_ = new SegmentListModel(this);
    list_ = new QListView(detail_);
    list_->setModel(model_);
    list_->setItemDelegate(new SegmentRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    column->addWidget(list_, 1);
    addWidget(detail_);
    setCurrentWidget(placeholder_);

    connect(copyAll_, &QToolButton::clicked, this, &SessionDetailView::copyAllSegments);
}

std::optional<Uuid> SessionDetailView::selectedId() const {
    if (!session_) return std::nullopt;
    return session_->id;
}

void SessionDetailView::setSession(const std::optional<MeetingSession>& session) {
    const std::optional<Uuid> before = selectedId();
    session_ = session;
    if (!session_) {
        setCurrentWidget(placeholder_);
        showHeld();
        return;
    }
    title_->setText(sessionTitleText(*session_));
    date_->setText(mediumDateText(session_->startedAt));
    duration_->setText(formatDurationShort(session_->durationSeconds));
    setCurrentWidget(detail_);
    showHeld();
    if (before != session_->id) loadSegments(*session_);
}

void SessionDetailView::showHeld() {
    const std::vector<MeetingSegment>& shown = segments_.shown(selectedId());
    if (shown != model_->segments()) model_->setSegments(shown);
    // Whether the stored title was cut shows only once its text is here.
    if (session_) title_->setText(shownSessionTitle(*session_, shown));
}

void SessionDetailView::clearSegments() {
    segments_.clear();
    showHeld();
}

void SessionDetailView::copyAllSegments() {
    if (const std::optional<QString> text = segments_.copyText(selectedId())) copyPlainText(*text);
}

QCoro::Task<> SessionDetailView::loadSegments(MeetingSession session) {
    const QPointer<SessionDetailView> self(this);
    std::shared_ptr<TranscriptStore> store = appState_.transcriptStore();
    if (!store) co_return;  // the list keeps what it holds
    ++fetches_;
    ++pending_;
    std::shared_ptr<QThreadPool> pool = appState_.services().pool;
    const Uuid id = session.id;
    std::vector<MeetingSegment> fetched;
    try {
        QFuture<std::vector<MeetingSegment>> fetch = runOnPool(*pool, [store, id] { return store->fetchSegments(id).get(); });
        fetched = co_await fetch;
    } catch (const std::exception&) {
        fetched.clear();  // the list goes empty under the header
    }
    if (!self) co_return;
    --pending_;
    segments_.fetchFinished(id, std::move(fetched), selectedId());
    showHeld();
    Q_EMIT segmentsFetched();
}

}  // namespace velory::app
