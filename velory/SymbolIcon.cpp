#include "velory/SymbolIcon.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace velory::app {

QPixmap symbolPixmap(const QString& resourcePath, const QColor& color, int logicalSize, qreal devicePixelRatio) {
    const int side = static_cast<int>(std::ceil(logicalSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(resourcePath).render(&painter, QRectF(0, 0, side, side));
    // Keep the drawn shape, take its colour from the token.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace velory::app
