// SymbolImage: the application's symbols, SVG icons drawn for it in resources/icons/ and
// named by what they show ("mic.fill", "waveform"). Each is a template image: black shapes
// on transparency that are drawn in one colour, the palette's text colour or a tint.
// GUI thread (QPixmap).
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace velory::app {

class SymbolImage {
public:
    static constexpr const char* kResourceFolder = ":/icons";

    // The file of a symbol in `folder`; empty when there is none.
    static QString path(const QString& name, const QString& folder = QString::fromLatin1(kResourceFolder));
    // The symbol's own size (its SVG's), or an empty size when it is missing.
    static QSize naturalSize(const QString& name, const QString& folder = QString::fromLatin1(kResourceFolder));

    // The symbol drawn in `color` at `size` logical pixels for the device pixel ratio;
    // a null pixmap when the symbol is missing.
    static QPixmap render(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio = 1.0,
                          const QString& folder = QString::fromLatin1(kResourceFolder));
    // The symbol in `color` at the sizes trays and menus ask for; a null icon when missing.
    static QIcon icon(const QString& name, const QColor& color,
                      const QString& folder = QString::fromLatin1(kResourceFolder));
};

}  // namespace velory::app
