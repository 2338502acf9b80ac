// A symbol as a widget: a flat button and a label that draw one symbol in a token colour and
// tint it again when their palette changes (light and dark appearance).
#pragma once

#include "velory/ui/DesignTokens.h"

#include <QLabel>
#include <QString>
#include <QToolButton>

namespace velory::app {

// A borderless button showing one symbol tinted with a token colour.
class SymbolButton final : public QToolButton {
    Q_OBJECT

public:
    SymbolButton(QString symbol, const ColorToken& color, QWidget* parent = nullptr);
    void setSymbol(QString symbol, const ColorToken& color);
    QString symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retint();

    QString symbol_;
    const ColorToken* color_;
};

// A symbol drawn at a fixed size in a token colour.
class SymbolLabel final : public QLabel {
    Q_OBJECT

public:
    SymbolLabel(QString symbol, int size, const ColorToken& color, QWidget* parent = nullptr);
    void setSymbol(QString symbol, const ColorToken& color);
    QString symbol() const { return symbol_; }
    const ColorToken& colorToken() const { return *color_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retint();

    QString symbol_;
    int size_;
    const ColorToken* color_;
};

}  // namespace velory::app
