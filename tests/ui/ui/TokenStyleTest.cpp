// ctest-qt-platform: offscreen
// The scroll bars as drawn: the handle stands at least 3:1 (WCAG contrast) against the track
// around it, in the light and the dark palette, on the desktop's Fusion style underneath.
#include "velory/ui/TokenStyle.h"

#include "tests/ui/TranslationViewsTesting.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

#include <cmath>

namespace velory::app {
namespace {

double luminance(const QColor& color) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Drawn {
    QColor handle;
    QColor track;
};

// A vertical bar scrolled to the top, drawn by `style`; the colours in the middle of the
// handle and of the track below it.
Drawn drawBar(QStyle& style, const QPalette& palette) {
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setPalette(palette);
    bar.setRange(0, 300);
    bar.setPageStep(100);
    bar.resize(style.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar), 240);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    bar.render(&image);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    const QPoint trackPoint(groove.center().x(), (handle.bottom() + groove.bottom()) / 2);
    return {image.pixelColor(handle.center()), image.pixelColor(trackPoint)};
}

TEST(TokenStyle, TheScrollBarHandleStandsOutFromItsTrack) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = dark ? test::darkPalette() : test::lightPalette();
        TokenStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        const Drawn drawn = drawBar(style, palette);
        EXPECT_GE(contrast(drawn.handle, drawn.track), 3.0)
            << "handle " << drawn.handle.name().toStdString() << " on track " << drawn.track.name().toStdString();
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const Drawn before = drawBar(*fusion, palette);
        std::printf("%s: handle against track %.2f:1 (the desktop style alone: %.2f:1)\n", dark ? "dark" : "light",
                    contrast(drawn.handle, drawn.track), contrast(before.handle, before.track));
    }
}

}  // namespace
}  // namespace velory::app
