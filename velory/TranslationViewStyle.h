// The look of the live translation views in one place: the colours they draw with (each with
// its light and dark variant), the caption font and the ink rule. The values are the
// application's design tokens (accent, the inks, the raised surface, JetBrains Mono at
// caption size); this header is the one place the views take them from.
//
// GUI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace velory::app::style {

struct ColorToken {
    QColor light;
    QColor dark;

    // Dark when the palette's window is darker than its text.
    QColor resolve(const QPalette& appearance) const {
        const bool dark = appearance.color(QPalette::Window).lightnessF() <
                          appearance.color(QPalette::WindowText).lightnessF();
        return dark ? this->dark : light;
    }
};

inline const ColorToken& inkSecondary() {
    static const ColorToken token{QColor(0x3A, 0x30, 0x3A), QColor(0xCF, 0xC7, 0xCE)};
    return token;
}
inline const ColorToken& inkTertiary() {
    static const ColorToken token{QColor(0x8C, 0x85, 0x90), QColor(0x96, 0x8F, 0x9B)};
    return token;
}
inline const ColorToken& accent() {
    static const ColorToken token{QColor(0x36, 0x4E, 0xEC), QColor(0x6E, 0x81, 0xF5)};
    return token;
}
inline const ColorToken& surfaceRaised() {
    static const ColorToken token{QColor(0xF8, 0xF7, 0xF6), QColor(0x26, 0x23, 0x27)};
    return token;
}

// JetBrains Mono Regular at caption size (11), in logical pixels.
inline const QFont& monoCaption() {
    static const QFont font = [] {
        QFont f(QStringLiteral("JetBrains Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setWeight(QFont::Normal);
        f.setPixelSize(11);
        return f;
    }();
    return font;
}

// Sets the widget's text colours to the token resolved for `appearance`.
inline void applyTextColor(QWidget& widget, const ColorToken& token, const QPalette& appearance) {
    const QColor color = token.resolve(appearance);
    QPalette palette = widget.palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, color);
    widget.setPalette(palette);
}

}  // namespace velory::app::style
