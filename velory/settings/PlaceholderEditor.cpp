/*
 * Stacks a plain-text editor and its placeholder label in one grid cell and fades both through a
 * single opacity effect. Typing leaves as textEdited, while text set through setText stays silent,
 * so an owner can write its stored text back without starting a loop.
 */
#include "velory/settings/PlaceholderEditor.h"

#include "velory/ui/DesignTokens.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace velory::app {

PlaceholderEditor::PlaceholderEditor(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(this);
    editor_->setFont(tokens::monoBody());
    editor_->setMinimumHeight(kMinimumHeight);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor_->viewport()->setAutoFillBackground(false);
    stack->addWidget(editor_, 0, 0);
    placeholder_ = new TokenLabel(placeholder, tokens::monoBody(), tokens::inkTertiary(), this);
    placeholder_->setContentsMargins(kPlaceholderLeading, kPlaceholderTop, 0, 0);
    // Added after the editor, the label lies on top of it; without this attribute it would swallow
    // clicks meant to place the cursor.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(placeholder_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    dimming_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(dimming_);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT textEdited(editor_->toPlainText()); });
}

double PlaceholderEditor::opacity() const { return dimming_->opacity(); }

void PlaceholderEditor::setText(const QString& text) {
    if (editor_->toPlainText() == text) return;
    // setPlainText would otherwise emit textChanged, and the lambda from the constructor would
    // report it as a user's edit.
    const QSignalBlocker blocker(editor_);
    editor_->setPlainText(text);
}

void PlaceholderEditor::setPlaceholderShown(bool shown) { placeholder_->setVisible(shown); }

void PlaceholderEditor::setEditable(bool editable, double opacity) {
    // Disabling this widget disables the editor and the label with it.
    setEnabled(editable);
    dimming_->setOpacity(opacity);
    // The effect draws through an offscreen pixmap; at full opacity it is switched off.
    dimming_->setEnabled(opacity < 1.0);
}

}  // namespace velory::app
