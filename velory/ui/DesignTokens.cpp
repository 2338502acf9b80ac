#include "velory/ui/DesignTokens.h"

#include <QPalette>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velory::app {
namespace {

MotionToken makeMotion(std::chrono::milliseconds duration) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.16, 1.0), QPointF(0.3, 1.0), QPointF(1.0, 1.0));
    return {curve, duration};
}

QFont makeFont(QFont::Weight weight, int pixelSize) {
    QFont font{QString::fromLatin1(tokens::kFontFamily)};
    font.setWeight(weight);
    font.setPixelSize(pixelSize);
    // A missing face falls back to a monospaced one, not the desktop's proportional default.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Whole seconds of a duration the caller may have got from anywhere: a double that is NaN,
// negative or beyond the integer range must never reach an integer conversion.
std::int64_t wholeSeconds(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (seconds >= static_cast<double>(largest)) return largest;
    return static_cast<std::int64_t>(std::trunc(seconds));
}

}  // namespace

QColor dynamicColor(const QPalette& appearance, const QColor& dark, const QColor& light) {
    const bool isDark = appearance.color(QPalette::Window).lightnessF() <
                        appearance.color(QPalette::WindowText).lightnessF();
    return isDark ? dark : light;
}

QColor ColorToken::resolve(const QPalette& appearance) const { return dynamicColor(appearance, dark, light); }

namespace tokens {

const MotionToken& motionQuick() {
    static const MotionToken token = makeMotion(std::chrono::milliseconds(220));
    return token;
}

const MotionToken& motionSlow() {
    static const MotionToken token = makeMotion(std::chrono::milliseconds(480));
    return token;
}

#define VELORY_COLOR_TOKEN(name, lightHex, darkHex)                                       \
    const ColorToken& name() {                                                            \
        static const ColorToken token{QColor(QRgb(lightHex)), QColor(QRgb(darkHex))};     \
        return token;                                                                     \
    }

VELORY_COLOR_TOKEN(inkPrimary, 0x1B1620, 0xF2EEF2)
VELORY_COLOR_TOKEN(inkSecondary, 0x3A303A, 0xCFC7CE)
VELORY_COLOR_TOKEN(inkTertiary, 0x8C8590, 0x968F9B)
VELORY_COLOR_TOKEN(accent, 0x364EEC, 0x6E81F5)
VELORY_COLOR_TOKEN(danger, 0xF23B4F, 0xFF6173)
VELORY_COLOR_TOKEN(surface, 0xFFFFFF, 0x1C1A1D)
VELORY_COLOR_TOKEN(surfaceRaised, 0xF8F7F6, 0x262327)
VELORY_COLOR_TOKEN(hairline, 0xD9D5D0, 0x3A363B)

#undef VELORY_COLOR_TOKEN

const QFont& monoTitle() {
    static const QFont font = makeFont(QFont::Bold, 24);
    return font;
}

const QFont& monoHeadline() {
    static const QFont font = makeFont(QFont::Bold, 18);
    return font;
}

const QFont& monoSubheadline() {
    static const QFont font = makeFont(QFont::DemiBold, 15);
    return font;
}

const QFont& monoBody() {
    static const QFont font = makeFont(QFont::Normal, 13);
    return font;
}

const QFont& monoCaption() {
    static const QFont font = makeFont(QFont::Normal, 11);
    return font;
}

const QFont& monoLabel() {
    static const QFont font = makeFont(QFont::Medium, 12);
    return font;
}

void applyTextColor(QWidget& widget, const ColorToken& token, const QPalette& appearance) {
    const QColor color = token.resolve(appearance);
    QPalette palette = widget.palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    // Setting a palette sends a PaletteChange, which widgets answer by applying their colour
    // again: only a real change is set, so that answer ends here.
    if (palette != widget.palette()) widget.setPalette(palette);
}

}  // namespace tokens

QString formatDurationShort(double seconds) {
    const std::int64_t s = wholeSeconds(seconds);
    const std::int64_t m = (s % 3600) / 60;
    if (s < 60) return QStringLiteral("%1s").arg(s);
    if (s < 3600) return QStringLiteral("%1m").arg(m);
    return QStringLiteral("%1h %2m").arg(s / 3600).arg(m);
}

QString formatDurationClock(double seconds) {
    const std::int64_t s = wholeSeconds(seconds);
    const std::int64_t m = (s % 3600) / 60;
    const std::int64_t r = s % 60;
    const auto twoDigits = [](std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (s < 3600) return QStringLiteral("%1:%2").arg(m).arg(twoDigits(r));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(twoDigits(m), twoDigits(r));
}

}  // namespace velory::app
