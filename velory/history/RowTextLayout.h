// RowTextLayout: the lines a transcript row shows of its text.
//
// The text is wrapped to the row's width with its own line breaks kept, and at most three of
// the wrapped lines are shown. Where text is left out, an ellipsis stands in for it: after
// the last shown line when text follows, before the first when text precedes. A row found by
// a search shows the lines around the first match (the line holding the match in the middle
// where it can be), so the match is always in view. A plain function of the text, query,
// font and width, so the row's height and its painting always agree.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace velory::app {

// Where `query` first occurs in `text` as the store's search matches it (ASCII letters
// regardless of case, every other character only itself), in UTF-16 units; -1 when it does
// not occur or the query is empty.
qsizetype searchMatchStart(const QString& text, const QString& query);

// The lines to draw, each fitting `width` pixels in `font`; at least one (an empty text
// gives one empty line), at most `maxLines`.
QStringList rowTextLines(const QString& text, const QString& query, const QFont& font, int width, int maxLines = 3);

}  // namespace velory::app
