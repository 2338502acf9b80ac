// ctest-qt-platform: offscreen
// Texts that go to a button, a menu item or a tab: every "&" is shown, none becomes a
// mnemonic mark.
#include "velory/ui/MnemonicText.h"

#include <QKeySequence>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(MnemonicText, FindsEveryAmpersandQtWouldTakeAsAMark) {
    struct Case {
        const char* text;
        bool marked;
    };
    const std::vector<Case> cases{
        {"", false},           {"Save", false},          {"Correct & Save", true}, {"&Save", true},
        {"Save &", true},      {"Correct && Save", false}, {"a &&& b", true},      {"&&&&", false},
        {"補正して保存", false}, {"R&D &&", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasMnemonicMark(QString::fromUtf8(c.text)), c.marked) << c.text;
    }
}

TEST(MnemonicText, ADoubledTextIsShownAsItStandsAndGrabsNoShortcut) {
    for (const char* raw : {"Correct & Save", "&&", "R&D & more", "Engine & Language", "plain"}) {
        const QString text = QString::fromUtf8(raw);
        const QString shown = withLiteralAmpersands(text);
        EXPECT_FALSE(hasMnemonicMark(shown)) << raw;
        EXPECT_TRUE(QKeySequence::mnemonic(shown).isEmpty()) << raw;
        // What Qt draws for a button text: the doubled marks back to single ones.
        QString drawn = shown;
        drawn.replace(QStringLiteral("&&"), QStringLiteral("&"));
        EXPECT_EQ(drawn, text);
    }
}

}  // namespace
}  // namespace velory::app
