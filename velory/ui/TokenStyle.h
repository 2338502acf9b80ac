// TokenStyle: the application's widget style, the desktop's own style with the parts the
// design tokens decide drawn over it. Today that is the scroll bar: a track in
// surfaceRaised and a rounded handle in inkTertiary, which stands at least 3:1 against the
// track in light and dark (the desktop style drew a white handle on a white track, so the
// grey rest of the track read as the handle). The application installs it once at start
// (QApplication takes ownership); GUI thread.
#pragma once

#include <QProxyStyle>

namespace velory::app {

class TokenStyle final : public QProxyStyle {
public:
    // Draws over `base` (the desktop's default style when null); takes ownership of it.
    explicit TokenStyle(QStyle* base = nullptr);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

}  // namespace velory::app
