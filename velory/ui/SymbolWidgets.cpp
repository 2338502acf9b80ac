/*
 * Both widgets keep a symbol name and a pointer to a colour token, and render them through
 * SymbolImage into an icon or a pixmap. Their retint methods do this at construction, when the
 * symbol is set and when the parent or palette changes.
 */
#include "velory/ui/SymbolWidgets.h"

#include "velory/ui/SymbolImage.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>

namespace velory::app {

namespace {

// The palette a widget's token colours are resolved from: its parent's, which the widget's
// own colour settings never touch.
QPalette appearanceOf(const QWidget& widget) {
    return widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette();
}

}  // namespace

// The token is kept by address, not copied, so it must outlive the button; the references from the
// tokens functions do, a temporary would not.
SymbolButton::SymbolButton(QString symbol, const ColorToken& color, QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)), color_(&color) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // Set before retint, which renders at iconSize().
    setIconSize(QSize(16, 16));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    retint();
}

void SymbolButton::setSymbol(QString symbol, const ColorToken& color) {
    symbol_ = std::move(symbol);
    color_ = &color;
    retint();
}

void SymbolButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // A new parent counts like a new palette, because the colour is resolved from the parent: a
    // button created without one was tinted from the application's palette.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) retint();
}

void SymbolButton::retint() {
    setIcon(QIcon(SymbolImage::render(symbol_, iconSize(), color_->resolve(appearanceOf(*this)), devicePixelRatioF())));
}

SymbolLabel::SymbolLabel(QString symbol, int size, const ColorToken& color, QWidget* parent)
    : QLabel(parent), symbol_(std::move(symbol)), size_(size), color_(&color) {
    setAlignment(Qt::AlignCenter);
    retint();
}

void SymbolLabel::setSymbol(QString symbol, const ColorToken& color) {
    symbol_ = std::move(symbol);
    color_ = &color;
    retint();
}

void SymbolLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) retint();
}

void SymbolLabel::retint() {
    // The symbol is drawn in a square of size_ logical pixels; a missing one yields a null pixmap
    // and the label shows nothing.
    setPixmap(SymbolImage::render(symbol_, QSize(size_, size_), color_->resolve(appearanceOf(*this)),
                                  devicePixelRatioF()));
}

}  // namespace velory::app
