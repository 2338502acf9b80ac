/*
 * Draws a capsule in one fill colour with a white label, and uses the same outline for hit
 * testing. ZemFilledButton holds a style and hands it the text and the down state. Measuring and
 * painting share monoLabel and padding, so the label fits the size hint.
 */
#include "velory/ui/ZemFilledButtonStyle.h"

#include "velory/ui/MnemonicText.h"

#include "velory/ui/DesignTokens.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace velory::app {

QColor ZemFilledButtonStyle::background(bool pressed) const {
    QColor color = fill;
    // Scales the fill's own alpha instead of replacing it, so a translucent fill stays in
    // proportion.
    if (pressed) color.setAlphaF(static_cast<float>(color.alphaF() * kPressedOpacity));
    return color;
}

QPainterPath ZemFilledButtonStyle::shape(const QRectF& bounds) {
    // Bounds of 120x30 give a radius of 15, so the short ends are half circles.
    const double radius = std::min(bounds.width(), bounds.height()) / 2.0;
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

QSize ZemFilledButtonStyle::sizeFor(const QString& label) {
    const QFontMetrics metrics(tokens::monoLabel());
    const QMargins margins = padding();
    // Measured with the flag paint uses, so a doubled "&&" counts as the single "&" that is drawn.
    return {metrics.size(Qt::TextShowMnemonic, label).width() + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

void ZemFilledButtonStyle::paint(QPainter& painter, const QRect& bounds, const QString& label, bool pressed) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(QRectF(bounds)), background(pressed));
    painter.setFont(tokens::monoLabel());
    painter.setPen(Qt::white);
    painter.drawText(bounds.marginsRemoved(padding()), Qt::AlignCenter | Qt::TextShowMnemonic, label);
    painter.restore();
}

ZemFilledButton::ZemFilledButton(const QString& label, ZemFilledButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)) {
    // text() holds the doubled form from here on: "Save & Close" is stored as "Save && Close".
    setText(withLiteralAmpersands(label));
    setFont(tokens::monoLabel());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZemFilledButton::setButtonStyle(ZemFilledButtonStyle style) {
    style_ = std::move(style);
    // A repaint is enough, because sizeFor does not depend on the style object.
    update();
}

QSize ZemFilledButton::sizeHint() const { return ZemFilledButtonStyle::sizeFor(text()); }

void ZemFilledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, rect(), text(), isDown());
}

bool ZemFilledButton::hitButton(const QPoint& pos) const {
    // Clicks in the cut-off corners miss: in a 120x30 button, (1, 1) lies about 20 from the arc's
    // centre at (15, 15), beyond the radius of 15.
    return ZemFilledButtonStyle::shape(QRectF(rect())).contains(QPointF(pos));
}

}  // namespace velory::app
