/*
 * Turns SVG files into pixmaps and icons of a single colour. Each lookup goes through path, whose
 * empty result becomes an empty size, a null pixmap or a null icon. Nothing is cached: every
 * render parses the file again, and icon does so once per side length.
 */
#include "velory/ui/SymbolImage.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace velory::app {

QString SymbolImage::path(const QString& name, const QString& folder) {
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".svg");
    return QFileInfo::exists(file) ? file : QString();
}

QSize SymbolImage::naturalSize(const QString& name, const QString& folder) {
    const QString file = path(name, folder);
    if (file.isEmpty()) return {};
    return QSvgRenderer(file).defaultSize();
}

QPixmap SymbolImage::render(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio,
                            const QString& folder) {
    const QString file = path(name, folder);
    if (file.isEmpty() || size.isEmpty()) return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid()) return {};
    // The pixmap is sized in device pixels but painted in logical ones: 16x16 at ratio 2 allocates
    // 32x32, while the painter still works in 16x16.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, and the tint below relies on alpha being zero wherever
    // no shape is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // A template image: keep the shapes' coverage, paint them in the one colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // A pixel half covered by a shape ends up as this colour at half its alpha, which keeps the
    // edges smooth.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    return pixmap;
}

QIcon SymbolImage::icon(const QString& name, const QColor& color, const QString& folder) {
    if (path(name, folder).isEmpty()) return {};
    QIcon icon;
    for (const int side : {16, 18, 22, 24, 32, 48, 64})
        icon.addPixmap(render(name, QSize(side, side), color, 1.0, folder));
    return icon;
}

}  // namespace velory::app
