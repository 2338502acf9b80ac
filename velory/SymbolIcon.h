// symbolPixmap: one of the application's monochrome SVG symbols (resources/icons, drawn in
// black) rendered at a size in logical pixels and tinted with a colour, sharp on high-DPI
// screens. GUI thread.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace velory::app {

QPixmap symbolPixmap(const QString& resourcePath, const QColor& color, int logicalSize, qreal devicePixelRatio);

}  // namespace velory::app
