// DesignTokens: the application's shared visual vocabulary. Two motion curves, eight colours
// with a light and a dark variant, six monospaced fonts and the two duration texts. Every
// view of the application draws with these rather than with literal values, so the windows
// look alike and follow the desktop's light or dark palette.
//
// Each token is made once, on first use, and never changes; read them on the GUI thread.
// A colour token is resolved when a view paints or re-applies its colours, from the palette
// the view is drawn with: a view that keeps a resolved colour in a child's palette applies
// it again on QEvent::PaletteChange, so switching the desktop between light and dark
// repaints it right.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QString>

#include <chrono>

class QPalette;
class QWidget;

namespace velory::app {

// An animation: its timing curve and how long it runs.
struct MotionToken {
    QEasingCurve curve;
    std::chrono::milliseconds duration;
};

// A colour with its light and dark variant (sRGB, opaque).
struct ColorToken {
    QColor light;
    QColor dark;

    // The variant for a palette, as dynamicColor chooses it.
    QColor resolve(const QPalette& appearance) const;
};

// The dark colour when the palette is a dark one (its window colour darker than its text
// colour), otherwise the light one: Qt 6.4 has no colour-scheme query of its own, and a
// palette whose window and text are equally light counts as light.
QColor dynamicColor(const QPalette& appearance, const QColor& dark, const QColor& light);

namespace tokens {

// Cubic Bézier with control points (0.16, 1) and (0.3, 1).
const MotionToken& motionQuick();  // 220 ms
const MotionToken& motionSlow();   // 480 ms

const ColorToken& inkPrimary();     // titles
const ColorToken& inkSecondary();   // body and status text
const ColorToken& inkTertiary();    // icons, hints, captions
const ColorToken& accent();         // selection, prominent actions, links
const ColorToken& danger();         // recording, errors, warnings
const ColorToken& surface();        // window background
const ColorToken& surfaceRaised();  // raised panels
const ColorToken& hairline();       // separators

// JetBrains Mono by weight, sized in logical pixels (the layout's unit). A face that is not
// installed is replaced by the font system's nearest monospaced substitute.
const QFont& monoTitle();        // Bold 24
const QFont& monoHeadline();     // Bold 18
const QFont& monoSubheadline();  // SemiBold 15
const QFont& monoBody();         // Regular 13
const QFont& monoCaption();      // Regular 11
const QFont& monoLabel();        // Medium 12

inline constexpr const char* kFontFamily = "JetBrains Mono";

// Sets the widget's text colours (window text, text, button text) to the token resolved
// for `appearance`.
void applyTextColor(QWidget& widget, const ColorToken& token, const QPalette& appearance);

}  // namespace tokens

// "15s", "2m", "1h 2m": whole seconds under a minute (a short session is not "0m"), then
// whole minutes, hours only from one hour on. Seconds are truncated toward zero; NaN and negative durations count as zero, and durations beyond the integer range
// as the largest one.
QString formatDurationShort(double seconds);
// "1:05", "1:02:05": minutes and seconds, hours only from one hour on; hours are never
// capped. The same rules for input as formatDurationShort.
QString formatDurationClock(double seconds);

}  // namespace velory::app
