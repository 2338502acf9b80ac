/*
 * Turns the key events of one button into a recorded shortcut and shows the progress in that
 * button. While a recording runs, the field forwards presses and releases to the recorder, which
 * feeds them to its ShortcutRecording; apply() then turns the returned step into a redrawn field,
 * a signal, or both. Whether a recording runs is known to recording_ alone, and refresh() derives
 * the text, the colour and the clear button from it. The keyboard grab has to match that state: it
 * is taken once the recording has started and given back once it has ended.
 */
#include "velory/settings/ShortcutRecorder.h"

#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>

namespace velory::app {

namespace {

constexpr int kFieldWidth = 200;

// "Ctrl+Alt+…": the modifiers held so far, as the desktop names them.
QString heldText(Qt::KeyboardModifiers modifiers) {
    // The letter A completes the chord so that it can be written out, and is then cut off again:
    // Ctrl and Alt give "Ctrl+Alt+A", the chop leaves "Ctrl+Alt+", and the ellipsis is added to
    // that.
    QString text = QKeySequence(QKeyCombination(modifiers, Qt::Key_A)).toString(QKeySequence::NativeText);
    text.chop(1);  // the stand-in key
    return text + QChar(0x2026);
}

QString chordText(QKeyCombination chord) { return QKeySequence(chord).toString(QKeySequence::NativeText); }

}  // namespace

// The field: a button to click, and while recording the taker of every key the window gets.
class RecorderField final : public QPushButton {
public:
    RecorderField(ShortcutRecorder& owner, QWidget* parent) : QPushButton(parent), owner_(&owner) {}
    // The owner going away: its children are hidden after it is gone.
    void forgetOwner() { owner_ = nullptr; }

protected:
    // Keys are caught in event() and not in keyPressEvent(), because ShortcutOverride arrives here
    // and because QWidget::event() would use Tab and Backtab to move the focus. Outside a
    // recording everything goes to the button as usual, so Space still clicks it.
    bool event(QEvent* event) override {
        if (owner_ != nullptr && owner_->isRecording()) {
            switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Every key is the recording's: no shortcut of the window fires.
                event->accept();
                return true;
            // Not passed on to QPushButton, so Space is judged like any other key during a
            // recording instead of pressing the button.
            case QEvent::KeyPress:
                owner_->keyPressed(*static_cast<QKeyEvent*>(event));
                return true;
            case QEvent::KeyRelease:
                owner_->keyReleased(*static_cast<QKeyEvent*>(event));
                return true;
            default: break;
            }
        }
        return QPushButton::event(event);
    }
    // Losing the focus and being hidden may both happen for one cause. The second report does no
    // harm, since interrupt() on an idle recording returns an ignored step.
    void focusOutEvent(QFocusEvent* event) override {
        QPushButton::focusOutEvent(event);
        if (owner_ != nullptr) owner_->keyboardLost();
    }
    void hideEvent(QHideEvent* event) override {
        QPushButton::hideEvent(event);
        if (owner_ != nullptr) owner_->keyboardLost();
    }

private:
    ShortcutRecorder* owner_;
};

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(form::kStatusSpacing);
    field_ = new RecorderField(*this, this);
    field_->setObjectName(QStringLiteral("shortcutRecorderField"));
    field_->setFont(tokens::monoBody());
    field_->setFixedWidth(kFieldWidth);
    field_->setFocusPolicy(Qt::StrongFocus);
    field_->setAccessibleName(qtTrId("shortcut.additional_label"));
    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), tokens::inkTertiary(), this);
    clear_->setObjectName(QStringLiteral("shortcutRecorderClear"));
    clear_->setAccessibleName(qtTrId("shortcut.clear"));
    clear_->setToolTip(qtTrId("shortcut.clear"));
    row->addWidget(field_);
    row->addWidget(clear_);
    connect(field_, &QPushButton::clicked, this, &ShortcutRecorder::startRecording);
    connect(clear_, &QToolButton::clicked, this, [this] {
        // A click only asks for clearing. shortcut_ keeps its value until the owner calls
        // setShortcut() with what is stored afterwards.
        if (isRecording()) return;
        Q_EMIT clearRequested();
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // The field's hide on the way out is no cancelling by the user.
    static_cast<RecorderField*>(field_)->forgetOwner();
    // forgetOwner() has cut the way through keyboardLost() to stopRecording(), so the grab is
    // given back here. The field still exists at this point, as children are deleted later, by the
    // QWidget destructor.
    if (isRecording()) field_->releaseKeyboard();
}

void ShortcutRecorder::setShortcut(std::optional<QKeyCombination> chord) {
    // This may be called during a recording: refresh() then goes on showing the recording, and the
    // new value appears when it ends.
    shortcut_ = chord;
    refresh();
}

void ShortcutRecorder::startRecording() {
    if (isRecording() || !isEnabled()) return;
    // The state changes before the grab, so the first key that reaches the field already counts as
    // part of the recording. The signal comes last, when isRecording() is true and the prompt is
    // shown.
    recording_.start();
    field_->setFocus(Qt::MouseFocusReason);
    field_->grabKeyboard();
    refresh();
    Q_EMIT recordingStarted();
}

QString ShortcutRecorder::fieldText() const { return field_->text(); }

void ShortcutRecorder::keyPressed(const QKeyEvent& event) {
    apply(recording_.press(static_cast<Qt::Key>(event.key()), event.modifiers(), event.isAutoRepeat()));
}

void ShortcutRecorder::keyReleased(const QKeyEvent& event) {
    // A key held down can send repeated releases as well as presses. Letting one through would
    // finish a captured chord while its key is still down.
    if (event.isAutoRepeat()) return;
    apply(recording_.release(static_cast<Qt::Key>(event.key()), event.modifiers()));
}

void ShortcutRecorder::keyboardLost() { apply(recording_.interrupt()); }

// The state machine has already moved on when its step arrives here, so refresh() reads the new
// state. For recorded and cancelled the keyboard is released before the signal, so a handler finds
// the recorder idle and may call setShortcut() at once.
void ShortcutRecorder::apply(const ShortcutRecording::Step& step) {
    switch (step.kind) {
    case ShortcutRecording::Step::ignored: return;
    case ShortcutRecording::Step::pending:
    case ShortcutRecording::Step::captured: refresh(); return;
    case ShortcutRecording::Step::refused:
        refresh();
        Q_EMIT keyRefused(step.verdict);
        return;
    case ShortcutRecording::Step::recorded:
        stopRecording();
        Q_EMIT recorded(step.chord);
        return;
    case ShortcutRecording::Step::cancelled:
        stopRecording();
        Q_EMIT cancelled();
        return;
    }
}

// Expects recording_ to be idle already. The field then falls back to the shortcut last given to
// setShortcut(), so a new chord shows only after the owner has passed it in.
void ShortcutRecorder::stopRecording() {
    field_->releaseKeyboard();
    refresh();
}

void ShortcutRecorder::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();  // light and dark
}

void ShortcutRecorder::refresh() {
    QString text;
    switch (recording_.state()) {
    case ShortcutRecording::State::idle:
        text = shortcut_ ? chordText(*shortcut_) : qtTrId("shortcut.recorder_placeholder");
        break;
    case ShortcutRecording::State::recording:
        text = recording_.heldModifiers() != Qt::NoModifier ? heldText(recording_.heldModifiers())
                                                            : qtTrId("shortcut.recorder_prompt");
        break;
    case ShortcutRecording::State::captured: text = chordText(recording_.capturedChord()); break;
    }
    field_->setText(text);
    tokens::applyTextColor(*field_, isRecording() ? tokens::accent() : tokens::inkPrimary(), appearanceOf(*this));
    clear_->setVisible(shortcut_.has_value() && !isRecording());
}

}  // namespace velory::app
