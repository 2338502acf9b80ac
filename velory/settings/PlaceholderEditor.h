// PlaceholderEditor: the multi-line editor of a settings page's free text (a custom
// instruction, a custom prompt): a frameless plain-text editor in `monoBody`, at least 80
// high, over a transparent background so the section's raised panel shows through, with a
// placeholder in `inkTertiary` inset 8 from the top and 5 from the leading edge underneath.
// Editor and placeholder are enabled and dimmed together; the panel behind stays undimmed.
// GUI thread.
#pragma once

#include "velory/ui/TokenLabel.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QPlainTextEdit;

namespace velory::app {

class PlaceholderEditor final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 80;
    static constexpr int kPlaceholderTop = 8;
    static constexpr int kPlaceholderLeading = 5;

    explicit PlaceholderEditor(const QString& placeholder, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    TokenLabel* placeholder() const { return placeholder_; }
    double opacity() const;

    // Shows `text` unless the editor holds it already (so the cursor stays put while the
    // user types); sends no textEdited.
    void setText(const QString& text);
    void setPlaceholderShown(bool shown);
    void setEditable(bool editable, double opacity);

Q_SIGNALS:
    // The user changed the text.
    void textEdited(const QString& text);

private:
    QPlainTextEdit* editor_;
    TokenLabel* placeholder_;
    QGraphicsOpacityEffect* dimming_;
};

}  // namespace velory::app
