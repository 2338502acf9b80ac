// SessionWidgets: the small pieces the session windows' bars and rows are built from, drawn
// with the design tokens: the button with a symbol and a monoLabel text (bordered, or
// prominent in a tint), the small indeterminate progress indicator, the monoCaption progress
// text, and labels in a token's font and colour. The colours are resolved from the parent's
// palette when made; the bars make their items again on a palette change. GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace velory::app {

// A background of one colour token at an opacity: the content area of a session window
// (surface at 60 % behind everything between the bars) and its error row.
class TintedBackground final : public QWidget {
public:
    TintedBackground(const ColorToken& color, double opacity, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ColorToken& color_;
    double opacity_;
};

struct SessionButtonLook {
    std::optional<ColorToken> tint;  // prominent: filled in this colour with white text
    bool small = false;

    static SessionButtonLook bordered(bool small = false) { return {std::nullopt, small}; }
    static SessionButtonLook prominent(const ColorToken& tint) { return {tint, false}; }
};

// A button of a symbol (none: text only) and a text in monoLabel.
QPushButton* makeSessionButton(const QString& symbol, const QString& text, const SessionButtonLook& look,
                               QWidget* parent);
QWidget* makeSmallProgress(QWidget* parent);
// monoCaption in inkTertiary.
QLabel* makeProgressText(const QString& text, QWidget* parent);
// A label in `font` and `color`, resolved from the parent's palette.
QLabel* makeTokenLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent);
// A label holding a symbol drawn `size` pixels high in `color`.
QLabel* makeSymbolLabel(const QString& symbol, int size, const ColorToken& color, QWidget* parent);

// Shows the children added since the last call at once rather than on the layout's next
// turn, so what is on screen (and a picture taken now) matches the state.
void showNewChildren(QWidget& parent);

}  // namespace velory::app
