/*
 * Builds the labels, buttons and progress bar of the session windows as plain Qt widgets, each
 * given its font and colour once, at creation. Colours come from the parent's palette at that
 * moment, so a made item does not follow a later palette change; TintedBackground differs,
 * resolving its token on each paint.
 */
#include "velory/sessions/SessionWidgets.h"

#include "velory/ui/MnemonicText.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/TokenDialog.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace velory::app {

// Keeps a reference to the token, not a copy, so the token must outlive the widget.
TintedBackground::TintedBackground(const ColorToken& color, double opacity, QWidget* parent)
    : QWidget(parent), color_(color), opacity_(opacity) {}

void TintedBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = color_.resolve(palette());
    fill.setAlphaF(opacity_);
    painter.fillRect(rect(), fill);
}

QPushButton* makeSessionButton(const QString& symbol, const QString& text, const SessionButtonLook& look,
                               QWidget* parent) {
    // The parent is dereferenced for its palette, so it must not be null.
    const QPalette& appearance = parent->palette();
    auto* button = new QPushButton(withLiteralAmpersands(text), parent);
    button->setFont(tokens::monoLabel());
    button->setCursor(Qt::PointingHandCursor);
    const QColor foreground = look.tint ? QColor(Qt::white) : tokens::inkSecondary().resolve(appearance);
    if (!symbol.isEmpty()) {
        const int side = look.small ? 10 : 12;
        button->setIcon(SymbolImage::icon(symbol, foreground));
        button->setIconSize(QSize(side, side));
    }
    button->setStyleSheet(tokenButtonStyleSheet(appearance, look.tint, look.small));
    return button;
}

QWidget* makeSmallProgress(QWidget* parent) {
    auto* progress = new QProgressBar(parent);
    // An empty range of 0 to 0 is what makes QProgressBar show a busy indicator instead of a
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(48, 6);
    return progress;
}

QLabel* makeTokenLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    tokens::applyTextColor(*label, color, parent ? parent->palette() : label->palette());
    return label;
}

QLabel* makeProgressText(const QString& text, QWidget* parent) {
    return makeTokenLabel(text, tokens::monoCaption(), tokens::inkTertiary(), parent);
}

QLabel* makeSymbolLabel(const QString& symbol, int size, const ColorToken& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QSize natural = SymbolImage::naturalSize(symbol);
    // Fits the symbol into a box four times as wide as high: at size 12, a natural 20x10 becomes
    // 24x12, while a wide 60x10 is held to 48x8. Without a natural size it is a square.
    const QSize scaled = natural.isEmpty() ? QSize(size, size) : natural.scaled(QSize(size * 4, size), Qt::KeepAspectRatio);
    label->setPixmap(SymbolImage::render(symbol, scaled, color.resolve(parent->palette()), parent->devicePixelRatioF()));
    label->setFixedSize(scaled);
    return label;
}

// Children that were already shown or hidden explicitly are skipped, so one hidden on purpose
// stays hidden.
void showNewChildren(QWidget& parent) {
    for (QObject* child : parent.children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            widget->show();
}

}  // namespace velory::app
