// ctest-qt-platform: offscreen
// The design tokens: the light/dark choice, the colour and font tables, the filled button
// style and the duration texts, including the inputs a double can carry that no duration
// should (NaN, negative, beyond the integer range).
#include "velory/ui/DesignTokens.h"
#include "velory/ui/ZemFilledButtonStyle.h"
#include "velory/ui/ZemHairline.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velory::app {
namespace {

// Pins the design tokens to literal values and checks the widgets that draw with them. Palettes
// are built from a window and a text colour, and a text lighter than its window selects a token's
// dark colour. The duration formatters run over tables that include values no real duration has.
// The button and the hairline are painted into images whose pixels are read back, and the button
// also gets hand-made mouse events.
QPalette paletteWith(QColor window, QColor text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

TEST(DesignTokens, DynamicColorFollowsThePalette) {
    struct Case {
        const char* name;
        QPalette palette;
        QColor expected;
    };
    // These are the accent token's own two colours, so one expected value serves both the free
    // function and the token.
    const QColor dark(0x6E81F5), light(0x364EEC);
    const Case cases[] = {
        {"light palette", paletteWith(Qt::white, Qt::black), light},
        {"dark palette", paletteWith(QColor(0x1C1A1D), QColor(0xF2EEF2)), dark},
        {"neither: window and text equally light", paletteWith(Qt::gray, Qt::gray), light},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dynamicColor(c.palette, dark, light), c.expected) << c.name;
        EXPECT_EQ(tokens::accent().resolve(c.palette), c.expected) << c.name;
    }
}

TEST(DesignTokens, ColourTable) {
    struct Case {
        const char* name;
        const ColorToken& token;
        QRgb light;
        QRgb dark;
    };
    const Case cases[] = {
        {"inkPrimary", tokens::inkPrimary(), 0xFF1B1620, 0xFFF2EEF2},
        {"inkSecondary", tokens::inkSecondary(), 0xFF3A303A, 0xFFCFC7CE},
        {"inkTertiary", tokens::inkTertiary(), 0xFF8C8590, 0xFF968F9B},
        {"accent", tokens::accent(), 0xFF364EEC, 0xFF6E81F5},
        {"danger", tokens::danger(), 0xFFF23B4F, 0xFFFF6173},
        {"surface", tokens::surface(), 0xFFFFFFFF, 0xFF1C1A1D},
        {"surfaceRaised", tokens::surfaceRaised(), 0xFFF8F7F6, 0xFF262327},
        {"hairline", tokens::hairline(), 0xFFD9D5D0, 0xFF3A363B},
    };
    const QPalette lightPalette = paletteWith(Qt::white, Qt::black);
    // Plain black and white only select the side; the colour itself comes from the token, so
    // surface gives 1C1A1D here and not the window's black.
    const QPalette darkPalette = paletteWith(Qt::black, Qt::white);
    for (const auto& c : cases) {
        EXPECT_EQ(c.token.resolve(lightPalette).rgba(), c.light) << c.name;
        EXPECT_EQ(c.token.resolve(darkPalette).rgba(), c.dark) << c.name;
    }
}

TEST(DesignTokens, MotionCurvesAndDurations) {
    EXPECT_EQ(tokens::motionQuick().duration.count(), 220);
    EXPECT_EQ(tokens::motionSlow().duration.count(), 480);
    for (const auto* motion : {&tokens::motionQuick(), &tokens::motionSlow()}) {
        const QEasingCurve& curve = motion->curve;
        EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
        EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
        EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
        // An ease-out this strong is nearly done halfway through.
        EXPECT_GT(curve.valueForProgress(0.5), 0.9);
        const auto points = curve.toCubicSpline();
        ASSERT_EQ(points.size(), 3);
        // Both control points sit at height 1, so the value along the curve is 1 - (1 - t)^3. At
        // progress 0.5, t is about 0.70 and the value about 0.97, which clears the 0.9 above.
        EXPECT_EQ(points[0], QPointF(0.16, 1.0));
        EXPECT_EQ(points[1], QPointF(0.3, 1.0));
    }
}

TEST(DesignTokens, FontsAreJetBrainsMonoByWeightAndSize) {
    struct Case {
        const char* name;
        const QFont& font;
        int weight;
        int pixelSize;
    };
    const Case cases[] = {
        {"monoTitle", tokens::monoTitle(), QFont::Bold, 24},
        {"monoHeadline", tokens::monoHeadline(), QFont::Bold, 18},
        {"monoSubheadline", tokens::monoSubheadline(), QFont::DemiBold, 15},
        {"monoBody", tokens::monoBody(), QFont::Normal, 13},
        {"monoCaption", tokens::monoCaption(), QFont::Normal, 11},
        {"monoLabel", tokens::monoLabel(), QFont::Medium, 12},
    };
    for (const auto& c : cases) {
        // QFont reports what was asked for, and pixelSize() would be -1 for a font set in points.
        // QFontInfo below reports the face really used, so a missing font file shows there and not
        // here.
        EXPECT_EQ(c.font.pixelSize(), c.pixelSize) << c.name;
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
        // The font system resolves the face: bootstrap installs the family's files.
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family(), QStringLiteral("JetBrains Mono")) << c.name;
        EXPECT_TRUE(info.fixedPitch()) << c.name;
    }
}

TEST(DesignTokens, FormatDurationShort) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // Fractions are cut, not rounded, and seconds are dropped from one minute on: 125 gives 2m.
    // There is no day unit, so 90060 seconds stay 25h 1m. NaN and negative values become 0s.
    // Values too large are held at the greatest signed 64-bit integer, 9223372036854775807
    // seconds, which is 2562047788015215 hours with 1807 seconds, or 30 whole minutes, left over.
    const Case cases[] = {
        {0, "0s"},
        {15, "15s"},
        {59.9, "59s"},
        {60, "1m"},
        {125, "2m"},
        {3599, "59m"},
        {3600, "1h 0m"},
        {3725, "1h 2m"},
        {25 * 3600 + 60, "25h 1m"},
        {std::nan(""), "0s"},
        {-5, "0s"},
        {1e300, "2562047788015215h 30m"},
        {std::numeric_limits<double>::infinity(), "2562047788015215h 30m"},
        {-std::numeric_limits<double>::infinity(), "0s"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDurationShort(c.seconds), QString::fromLatin1(c.expected)) << c.seconds;
}

TEST(DesignTokens, FormatDurationClock) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // The hour part appears from 3600 on, and minutes are padded to two digits once it does:
    // 3725.9 gives 1:02:05, while 65 gives 1:05. At the upper limit the 1807 seconds left over
    // show as 30:07.
    const Case cases[] = {
        {0, "0:00"},
        {65, "1:05"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725.9, "1:02:05"},
        {25 * 3600 + 60, "25:01:00"},
        {std::nan(""), "0:00"},
        {-5, "0:00"},
        {1e300, "2562047788015215:30:07"},
        {std::numeric_limits<double>::infinity(), "2562047788015215:30:07"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDurationClock(c.seconds), QString::fromLatin1(c.expected)) << c.seconds;
}

TEST(ZemFilledButtonStyle, PressedFillIsAt78PercentAndReturnsWhenReleased) {
    const QColor fill(0x364EEC);
    ZemFilledButton button(QStringLiteral("Start"), ZemFilledButtonStyle{fill});
    button.resize(button.sizeHint());
    const QSize size = button.sizeHint();
    const QSize label = ZemFilledButtonStyle::sizeFor(QString());
    EXPECT_EQ(label, QSize(32, QFontMetrics(tokens::monoLabel()).height() + 16)) << "16 left and right, 8 above and below";
    EXPECT_GT(size.width(), label.width());

    // Paints on a transparent image with an empty text, so the centre pixel's alpha is the fill's
    // own and no glyph can cover it.
    const auto centrePixel = [&](bool pressed) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        button.buttonStyle().paint(painter, QRect(QPoint(), size), QString(), pressed);
        painter.end();
        return image.pixelColor(size.width() / 2, size.height() / 2);
    };
    EXPECT_EQ(centrePixel(false).alpha(), 255);
    // 0.78 * 255 is 198.9, and the tolerance lets 198 to 200 pass, since alpha is stored in whole
    // steps.
    EXPECT_NEAR(centrePixel(true).alpha(), 0.78 * 255, 1.5);

    // Real presses: down shows the pressed fill, release brings it back; a press on the
    // capsule's cut-off corner misses the button.
    int clicked = 0;
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&clicked] { ++clicked; });
    const QPoint centre(size.width() / 2, size.height() / 2);
    // sendEvent() delivers to the widget before it returns, so the button's state can be checked
    // on the next line without showing a window or running the event loop.
    QMouseEvent press(QEvent::MouseButtonPress, centre, button.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&button, &press);
    EXPECT_TRUE(button.isDown());
    EXPECT_NEAR(button.buttonStyle().background(button.isDown()).alphaF(), 0.78, 0.01);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button.mapToGlobal(centre), Qt::LeftButton, {}, {});
    QApplication::sendEvent(&button, &release);
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(button.buttonStyle().background(button.isDown()).alphaF(), 1.0);

    // The origin is inside the widget's rectangle but outside the rounded shape. The event goes to
    // the button directly, so its own hit test has to refuse it.
    QMouseEvent corner(QEvent::MouseButtonPress, QPointF(0, 0), button.mapToGlobal(QPointF(0, 0)), Qt::LeftButton,
                       Qt::LeftButton, {});
    QApplication::sendEvent(&button, &corner);
    EXPECT_FALSE(button.isDown());
}

TEST(ZemHairline, OnePixelHighInTheHairlineColourOfItsPalette) {
    ZemHairline line;
    line.resize(40, line.sizeHint().height());
    EXPECT_EQ(line.height(), 1);
    for (const auto& [palette, expected] : {std::pair{paletteWith(Qt::white, Qt::black), QColor(0xD9D5D0)},
                                            std::pair{paletteWith(Qt::black, Qt::white), QColor(0x3A363B)}}) {
        // The same widget gets both palettes in turn, so the colour has to be resolved again after
        // a palette change and not kept from the first painting.
        line.setPalette(palette);
        const QImage image = line.grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0).rgb(), expected.rgb());
    }
}

}  // namespace
}  // namespace velory::app
