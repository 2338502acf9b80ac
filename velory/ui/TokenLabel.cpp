/*
 * Leaves drawing and sizing to QLabel until an elide mode is set, then paints shownText on one
 * line itself. applyColor writes the resolved token into the label's palette, and the eliding
 * paint path takes its pen from there.
 */
#include "velory/ui/TokenLabel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace velory::app {

TokenLabel::TokenLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent)
    : QLabel(text, parent), color_(&color) {
    setFont(font);
    // Keeps a text such as "<b>" from being read as markup, so it is shown literally.
    setTextFormat(Qt::PlainText);
    applyColor();
}

void TokenLabel::setColorToken(const ColorToken& color) {
    color_ = &color;
    applyColor();
}

void TokenLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    // The mode changes minimumSizeHint, so the layout has to ask again; a repaint alone would keep
    // the old minimum width.
    updateGeometry();
    update();
}

QString TokenLabel::shownText() const {
    if (elide_ == Qt::ElideNone) return text();
    // Qt cuts between grapheme clusters, never inside one.
    return fontMetrics().elidedText(text(), elide_, contentsRect().width());
}

QSize TokenLabel::minimumSizeHint() const {
    if (elide_ == Qt::ElideNone) return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // Room for one "…" and the margins: an ellipsis 8 pixels wide with margins of 2 on each side
    // gives 12.
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

void TokenLabel::paintEvent(QPaintEvent* event) {
    if (elide_ == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

void TokenLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColor();
}

void TokenLabel::applyColor() {
    // The window's palette says light or dark; the label's own palette only carries the
    // resolved colour.
    const QWidget* top = window();
    // A label that is its own window uses the application's palette, since its own would feed the
    // ink already applied back into the light or dark choice.
    tokens::applyTextColor(*this, *color_, top != nullptr && top != this ? top->palette() : QApplication::palette());
}

}  // namespace velory::app
