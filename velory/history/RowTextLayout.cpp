#include "velory/history/RowTextLayout.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <limits>
#include <vector>

namespace velory::app {
namespace {

const QString kEllipsis(QChar(0x2026));

QString foldedAscii(QString text) {
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

QString withoutTrailingSpace(QString line) {
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    return line;
}

struct Line {
    qsizetype start;
    qsizetype length;
};

// Wraps the text's paragraphs one visual line at a time, so a long text is laid out only as
// far as the rows needs it.
class LineWrapper {
public:
    LineWrapper(const QString& text, const QFont& font, int width) : text_(text), font_(font), width_(width) {}

    // The next visual line, or false at the end of the text.
    bool next(Line& line) {
        while (true) {
            if (layout_) {
                QTextLine made = layout_->createLine();
                if (made.isValid()) {
                    made.setLineWidth(width_);
                    line = {paragraphStart_ + made.textStart(), made.textLength()};
                    return true;
                }
                layout_->endLayout();
                layout_.reset();
                if (paragraphEnd_ >= text_.size()) return false;
                paragraphStart_ = paragraphEnd_ + 1;
            }
            if (paragraphStart_ > text_.size()) return false;
            qsizetype end = text_.indexOf(u'\n', paragraphStart_);
            if (end < 0) end = text_.size();
            paragraphEnd_ = end;
            qsizetype length = end - paragraphStart_;
            if (length > 0 && text_[paragraphStart_ + length - 1] == u'\r') --length;
            if (length == 0) {
                // An empty paragraph is one empty line.
                line = {paragraphStart_, 0};
                if (end >= text_.size()) {
                    paragraphStart_ = text_.size() + 1;
                } else {
                    paragraphStart_ = end + 1;
                }
                return true;
            }
            layout_ = std::make_unique<QTextLayout>(text_.mid(paragraphStart_, length), font_);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout_->setTextOption(option);
            layout_->beginLayout();
        }
    }

private:
    const QString& text_;
    QFont font_;
    int width_;
    qsizetype paragraphStart_ = 0;
    qsizetype paragraphEnd_ = 0;
    std::unique_ptr<QTextLayout> layout_;
};

}  // namespace

qsizetype searchMatchStart(const QString& text, const QString& query) {
    if (query.isEmpty()) return -1;
    return foldedAscii(text).indexOf(foldedAscii(query));
}

QStringList rowTextLines(const QString& fullText, const QString& query, const QFont& font, int width, int maxLines) {
    maxLines = std::max(maxLines, 1);
    width = std::max(width, 1);
    QString text = fullText;
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    const qsizetype match = searchMatchStart(text, query);
    // Lines shown before the match's line when there is one and room around it.
    const int before = (maxLines - 1) / 2;

    std::vector<Line> lines;
    LineWrapper wrapper(text, font, width);
    int matchLine = match < 0 ? 0 : -1;
    bool follows = false;
    Line line{};
    while (wrapper.next(line)) {
        // The wrapped lines needed: the window around the match's line, and one more to
        // know whether text follows it.
        const std::size_t needed = matchLine < 0 ? std::numeric_limits<std::size_t>::max()
                                                 : static_cast<std::size_t>(std::max(matchLine - before, 0) + maxLines);
        if (lines.size() == needed) {
            follows = true;
            break;
        }
        lines.push_back(line);
        if (matchLine < 0 && match < line.start + std::max<qsizetype>(line.length, 1)) {
            matchLine = static_cast<int>(lines.size()) - 1;
        }
    }
    if (lines.empty()) return {QString()};
    if (matchLine < 0) matchLine = 0;

    const int total = static_cast<int>(lines.size());
    int first = std::max(matchLine - before, 0);
    if (first + maxLines > total) first = std::max(total - maxLines, 0);
    const int last = std::min(first + maxLines, total) - 1;

    QStringList shown;
    for (int i = first; i <= last; ++i) shown.push_back(withoutTrailingSpace(text.mid(lines[i].start, lines[i].length)));
    const QFontMetrics metrics(font);
    if (last < total - 1 || follows) shown.back() = metrics.elidedText(shown.back() + kEllipsis, Qt::ElideRight, width);
    if (first > 0) shown.front() = metrics.elidedText(kEllipsis + shown.front(), Qt::ElideLeft, width);
    return shown;
}

}  // namespace velory::app
