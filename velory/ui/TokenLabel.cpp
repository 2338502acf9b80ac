#include "velory/ui/TokenLabel.h"

#include <QApplication>
#include <QEvent>

namespace velory::app {

TokenLabel::TokenLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent)
    : QLabel(text, parent), color_(&color) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyColor();
}

void TokenLabel::setColorToken(const ColorToken& color) {
    color_ = &color;
    applyColor();
}

void TokenLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColor();
}

void TokenLabel::applyColor() {
    // The window's palette says light or dark; the label's own palette only carries the
    // resolved colour.
    const QWidget* top = window();
    tokens::applyTextColor(*this, *color_, top != nullptr && top != this ? top->palette() : QApplication::palette());
}

}  // namespace velory::app
