// ctest-qt-platform: offscreen
// What the tray icon shows per dictation state, and the idle image's fall-backs. Without a
// translator installed the labels are the keys themselves, so the table reads the keys.
#include "velory/tray/MenuBarStatusDisplay.h"

#include "tests/fixtures/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(MenuBarStatusDisplay, TableOfTheFiveStates) {
    struct Case {
        InputState state;
        const char* symbol;
        QSize size;
        // Compared by address: the display must point to the very token that tokens::danger()
        // returns, and nullptr means no tint.
        const ColorToken* tint;
        const char* label;
    };
    const Case cases[] = {
        {InputState::makeIdle(), "MenuBarIdle", {18, 18}, nullptr, "status.idle"},
        {InputState::makeRecording(), "mic.fill", {24, 24}, &tokens::danger(), "status.recording"},
        {InputState::makeProcessing(), "ellipsis.circle", {24, 24}, nullptr, "status.processing"},
        {InputState::makeCompleted(), "checkmark.circle.fill", {24, 24}, nullptr, "status.completed"},
        {InputState::makeError(QStringLiteral("Mic unplugged")), "exclamationmark.triangle.fill", {24, 24},
         &tokens::danger(), "status.error Mic unplugged"},
    };
    for (const auto& c : cases) {
        const MenuBarStatusDisplay display = menuBarStatusDisplay(c.state);
        // Leaves the test before the dereferences below if a state has no image.
        ASSERT_TRUE(display.image) << c.symbol;
        EXPECT_EQ(display.image->symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(display.image->size, c.size) << c.symbol;
        EXPECT_EQ(display.tint, c.tint) << c.symbol;
        EXPECT_EQ(display.label, QString::fromUtf8(c.label));
        // Every symbol of the table is drawn for the project and renders.
        EXPECT_FALSE(SymbolImage::render(display.image->symbol, display.image->size, Qt::black).isNull()) << c.symbol;
    }
}

TEST(MenuBarStatusDisplay, IdleImageFallsBackToWaveformThenToNone) {
    velory::test::TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    EXPECT_FALSE(menuBarIdleImage(path)) << "no symbols at all: no image";

    // Only the fallback symbol is put into the folder; MenuBarIdle stays absent, so the idle image
    // has to come from waveform.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/icons/waveform.svg"), path + QStringLiteral("/waveform.svg")));
    const auto waveform = menuBarIdleImage(path);
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveform->symbol, QStringLiteral("waveform"));
    // The fallback is 24 by 24, unlike the 18 by 18 of MenuBarIdle in the table above.
    EXPECT_EQ(waveform->size, QSize(24, 24)) << "the symbol's own size";
    EXPECT_EQ(menuBarStatusDisplay(InputState::makeIdle(), path).image, waveform);
    // Only the idle state falls back: mic.fill is not in the folder, and waveform does not take
    // its place. The label does not depend on the image and stays.
    EXPECT_FALSE(menuBarStatusDisplay(InputState::makeRecording(), path).image) << "a missing symbol shows none";
    EXPECT_EQ(menuBarStatusDisplay(InputState::makeRecording(), path).label, QStringLiteral("status.recording"));
}

TEST(MenuBarStatusDisplay, TemplateImagesAreDrawnInTheGivenColour) {
    // This QColor constructor ignores the alpha part of the number and makes the colour opaque, so
    // 0xF23B4F needs no leading FF.
    const QImage image = SymbolImage::render(QStringLiteral("mic.fill"), {24, 24}, QColor(0xF23B4F)).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Skips the background and the softened edges, where partial alpha can shift the
            // stored colour by rounding; fully opaque pixels must match exactly.
            if (pixel.alpha() < 255) continue;
            ++opaque;
            EXPECT_EQ(pixel.rgb(), QColor(0xF23B4F).rgb());
        }
    // Without a minimum, an empty image would pass, as the loop would compare nothing. 40 is a
    // small part of the 24 * 24 = 576 pixels asked for.
    EXPECT_GT(opaque, 40);
}

}  // namespace
}  // namespace velory::app
