/*
 * Shows a running transcript as a scrolling column of rows and follows new text downwards. update
 * takes a full snapshot, compares it with the previous one kept in inputs_, and then either
 * patches and adds rows in place or rebuilds them. After each update rows_ mirrors inputs_.rows
 * index by index, and the in-place path relies on that. A scroll is requested last and carried out
 * from a zero-delay timer, using one shared scroll bar animation for the gradual case.
 */
#include "velory/sessions/MonologueLiveList.h"

#include "velory/ui/DesignTokens.h"
#include "velory/sessions/SessionWidgets.h"
#include "velory/ui/TokenLabel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velory::app {

namespace {

constexpr Qt::TextInteractionFlags kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

// Plain text format shows angle brackets in a transcript literally; the label's automatic format
// could take them for formatting.
QLabel* makeRowText(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent) {
    auto* label = new TokenLabel(text, font, color, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(kSelectable);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

}  // namespace

MonologueLiveList::MonologueLiveList(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    body_ = new QWidget(this);
    body_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);

    // Rows get a container of their own, so a row appended to rowsLayout_ lands below the earlier
    // rows yet above the volatile line and the indicator.
    auto* rows = new QWidget(body_);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    column->addWidget(rows);

    QFont italic = tokens::monoBody();
    italic.setItalic(true);
    volatile_ = makeRowText(QString(), italic, tokens::inkTertiary(), body_);
    volatile_->setObjectName(QStringLiteral("volatile-line"));
    volatile_->setContentsMargins(16, 4, 16, 4);
    volatile_->hide();
    column->addWidget(volatile_);

    transcribing_ = new QWidget(body_);
    transcribing_->setObjectName(QStringLiteral("transcribing-indicator"));
    auto* line = new QHBoxLayout(transcribing_);
    line->setContentsMargins(0, 0, 0, 8);
    line->addStretch(1);
    line->addWidget(makeSmallProgress(transcribing_));
    line->addWidget(new TokenLabel(qtTrId("meeting.transcribing"), tokens::monoCaption(), tokens::inkTertiary(),
                                   transcribing_));
    line->addStretch(1);
    transcribing_->hide();
    column->addWidget(transcribing_);
    column->addStretch(1);
    setWidget(body_);

    animation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation_->setDuration(kScrollAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
}

void MonologueLiveList::update(const Inputs& inputs) {
    // An equal snapshot stops here, so repeated calls neither touch the labels nor record another
    // scroll.
    if (inputs == inputs_) return;
    const Inputs previous = std::move(inputs_);
    inputs_ = inputs;

    // Rows are kept while the list only grows; another list (a new session) is made again.
    bool extends = previous.rows.size() <= inputs_.rows.size();
    // Translations are left out of the comparison, so one that arrives late patches its row
    // instead of forcing a rebuild. Going from rows a, b to a, b, c extends; an edited text in a,
    // or going back to a alone, rebuilds.
    for (std::size_t i = 0; extends && i < previous.rows.size(); ++i)
        extends = previous.rows[i].id == inputs_.rows[i].id && previous.rows[i].text == inputs_.rows[i].text;
    if (extends) {
        for (std::size_t i = 0; i < rows_.size(); ++i) setTranslation(rows_[i], inputs_.rows[i].translation);
        for (std::size_t i = rows_.size(); i < inputs_.rows.size(); ++i) appendRow(inputs_.rows[i]);
    } else {
        rebuildRows();
    }

    volatile_->setText(inputs_.volatileText);
    volatile_->setVisible(!inputs_.volatileText.isEmpty());
    transcribing_->setVisible(inputs_.transcribing);

    // One update requests at most one scroll, and a changed row count wins: if a third row arrives
    // together with new volatile text, only toSegment is recorded.
    if (inputs_.rows.size() != previous.rows.size() && !inputs_.rows.empty())
        scrollToSegment();
    else if (inputs_.volatileText != previous.volatileText && !inputs_.volatileText.isEmpty())
        scrollToVolatileLine();
}

void MonologueLiveList::rebuildRows() {
    for (RowWidgets& widgets : rows_) {
        widgets.row->hide();  // gone at once, freed on the next turn
        widgets.row->deleteLater();
    }
    rows_.clear();
    for (const Row& row : inputs_.rows) appendRow(row);
}

void MonologueLiveList::appendRow(const Row& row) {
    QWidget* parent = rowsLayout_->parentWidget();
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(4);
    QLabel* text = makeRowText(row.text, tokens::monoBody(), tokens::inkSecondary(), widget);
    column->addWidget(text);
    rowsLayout_->addWidget(widget);
    widget->show();
    rows_.push_back({row.id, widget, text, nullptr});
    setTranslation(rows_.back(), row.translation);
}

// An absent translation removes the label, while a present but empty one keeps a label without
// text.
void MonologueLiveList::setTranslation(RowWidgets& widgets, const std::optional<QString>& translation) {
    if (!translation) {
        if (widgets.translation) {
            widgets.translation->hide();
            widgets.translation->deleteLater();
            // Cleared at once because the label is only scheduled for deletion; a later
            // translation then gets a new label.
            widgets.translation = nullptr;
        }
        return;
    }
    if (!widgets.translation) {
        widgets.translation = makeRowText(QString(), tokens::monoBody(), tokens::inkTertiary(), widgets.row);
        widgets.row->layout()->addWidget(widgets.translation);
        widgets.translation->show();
    }
    widgets.translation->setText(*translation);
}

std::vector<QWidget*> MonologueLiveList::rowWidgets() const {
    std::vector<QWidget*> widgets;
    for (const RowWidgets& row : rows_) widgets.push_back(row.row);
    return widgets;
}

QLabel* MonologueLiveList::textLabel(std::size_t row) const { return row < rows_.size() ? rows_[row].text : nullptr; }

QLabel* MonologueLiveList::translationLabel(std::size_t row) const {
    return row < rows_.size() ? rows_[row].translation : nullptr;
}

void MonologueLiveList::scrollToSegment() {
    scrolls_.push_back(Scroll::toSegment);
    // The new row has its height once the layout has run.
    QTimer::singleShot(0, this, [this] {
        if (rows_.empty()) return;
        QWidget* last = rows_.back().row;
        // body_ is the widget being scrolled, so a y position in it is on the scroll bar's scale.
        // With the last row ending at 900 and a viewport 400 high the target is 500; ending at 300
        // gives -100, which is clamped to the minimum.
        const int bottom = last->mapTo(body_, QPoint(0, last->height())).y();
        const int target = std::clamp(bottom - viewport()->height(), verticalScrollBar()->minimum(),
                                      verticalScrollBar()->maximum());
        // A reader who is already at or below the target is not pulled back up.
        if (target <= verticalScrollBar()->value()) return;
        animation_->stop();
        animation_->setStartValue(verticalScrollBar()->value());
        animation_->setEndValue(target);
        animation_->start();
    });
}

void MonologueLiveList::scrollToVolatileLine() {
    scrolls_.push_back(Scroll::toVolatileLine);
    QTimer::singleShot(0, this, [this] {
        if (!volatile_->isVisible()) return;
        // A segment animation still running would overwrite the jump on its next step.
        animation_->stop();
        const int bottom = volatile_->mapTo(body_, QPoint(0, volatile_->height())).y();
        const int target = std::clamp(bottom - viewport()->height(), verticalScrollBar()->minimum(),
                                      verticalScrollBar()->maximum());
        if (target > verticalScrollBar()->value()) verticalScrollBar()->setValue(target);
    });
}

}  // namespace velory::app
