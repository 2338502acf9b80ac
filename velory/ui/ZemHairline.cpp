/*
 * Pins the widget's height once, then paints its whole area as one flat fill.
 */
#include "velory/ui/ZemHairline.h"

#include "velory/ui/DesignTokens.h"

#include <QPainter>

namespace velory::app {

ZemHairline::ZemHairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    // Expanding makes layouts stretch the line although sizeHint() gives a width of 0.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZemHairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), tokens::hairline().resolve(palette()));
}

}  // namespace velory::app
