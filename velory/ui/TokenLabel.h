// TokenLabel: a plain-text label in a token font whose text colour follows a colour token,
// resolved again whenever the palette of its window changes (light and dark).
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

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    const ColorToken* color_;
};

}  // namespace velory::app
