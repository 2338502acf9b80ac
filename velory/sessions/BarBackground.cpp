#include "velory/sessions/BarBackground.h"

#include "velory/ui/DesignTokens.h"

#include <QPainter>

namespace velory::app {

BarFrame::BarFrame(Edge contentEdge, QWidget* parent) : QWidget(parent), contentEdge_(contentEdge) {
    setAttribute(Qt::WA_StyledBackground, false);
}

void BarFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), tokens::surfaceRaised().resolve(palette()));
    painter.setPen(tokens::hairline().resolve(palette()));
    const int y = contentEdge_ == Edge::bottom ? height() - 1 : 0;
    painter.drawLine(0, y, width(), y);
}

}  // namespace velory::app
