// TokenLabel: a plain-text label in a token font whose text colour follows a colour token,
// resolved again whenever the palette of its window changes (light and dark). An eliding
// label shows its text on one line and, when the line is narrower than the text, cuts it
// at a character boundary and ends it with "…"; it can then shrink to any width.
#pragma once

#include "velory/ui/DesignTokens.h"

#include <QLabel>

namespace velory::app {

class TokenLabel : public QLabel {
    Q_OBJECT

public:
    TokenLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent = nullptr);
    TokenLabel(const QFont& font, const ColorToken& color, QWidget* parent = nullptr)
        : TokenLabel(QString(), font, color, parent) {}

    void setColorToken(const ColorToken& color);
    const ColorToken& colorToken() const { return *color_; }
    // Qt::ElideNone (the default) shows the whole text as QLabel does.
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the label's width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();
    const ColorToken* color_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
};

}  // namespace velory::app
