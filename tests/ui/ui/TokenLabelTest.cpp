// ctest-qt-platform: offscreen
// An eliding token label: a text wider than the label ends with "…" after a whole
// character and fits the width; a text that fits is shown whole.
#include "velory/ui/TokenLabel.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(TokenLabel, AnElidingLabelCutsAtACharacterAndEndsWithAnEllipsis) {
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const std::vector<QString> texts{
        QStringLiteral("Good morning everyone, shall we start with the roadmap for the spring"),
        QString::fromUtf8("来週のリリースに向けて、最初のマイルストーンが三月にずれた件"),
        family.repeated(40),
        QString::fromUtf8("e\u0301").repeated(60),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        TokenLabel label(text, tokens::monoSubheadline(), tokens::inkPrimary());
        label.setElideMode(Qt::ElideRight);
        label.resize(160, label.sizeHint().height());
        EXPECT_LE(label.minimumSizeHint().width(), 40) << "the label may shrink";

        const QString shown = label.shownText();
        ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.contentsRect().width());
        const QString kept = shown.chopped(1);
        ASSERT_TRUE(text.startsWith(kept));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(kept.size());
        EXPECT_TRUE(finder.isAtBoundary()) << "the cut falls between two characters";

        label.resize(label.fontMetrics().horizontalAdvance(text) + 8, label.height());
        EXPECT_EQ(label.shownText(), text) << "room enough: whole";
    }
}

}  // namespace
}  // namespace velory::app
