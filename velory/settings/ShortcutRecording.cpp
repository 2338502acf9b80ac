/*
 * Decides, key by key, what a shortcut recording has come to. A press is normalized and judged by
 * ShortcutChordRule, a release completes a captured chord, and an interruption settles whatever is
 * still open. Each call moves the state and tells the caller the outcome in a Step; a successful
 * recording goes from idle through recording and captured back to idle.
 */
#include "velory/settings/ShortcutRecording.h"

namespace velory::app {
namespace {

// The modifier a modifier key sets; lock keys and AltGr set none of the four.
Qt::KeyboardModifiers modifierOf(Qt::Key key) {
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

}  // namespace

void ShortcutRecording::start() {
    if (state_ != State::idle) return;
    state_ = State::recording;
    held_ = Qt::NoModifier;
    chord_ = QKeyCombination();
}

ShortcutRecording::Step ShortcutRecording::press(Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    // A captured chord also ignores further presses, so it cannot be replaced before its own key
    // comes up.
    if (state_ != State::recording || autoRepeat) return {};
    const QKeyCombination chord = ShortcutChordRule::normalized(QKeyCombination(modifiers, key));
    const ShortcutChordRule::Verdict verdict = ShortcutChordRule::judge(chord);
    switch (verdict) {
    case ShortcutChordRule::Verdict::cancels:
        state_ = State::idle;
        held_ = Qt::NoModifier;
        return {Step::cancelled, verdict, {}};
    // With Ctrl already down, pressing Alt arrives with Ctrl alone in the modifiers; adding Alt
    // makes the held set Ctrl and Alt.
    case ShortcutChordRule::Verdict::modifierOnly:
        // The desktop reports the modifiers as they were before this key; add it.
        held_ = chord.keyboardModifiers() | modifierOf(key);
        return {Step::pending, verdict, {}};
    case ShortcutChordRule::Verdict::accepted:
        state_ = State::captured;
        chord_ = chord;
        return {Step::captured, verdict, chord};
    // State and held modifiers stay as they were, so the next key is judged afresh.
    default:
        return {Step::refused, verdict, chord};
    }
}

ShortcutRecording::Step ShortcutRecording::release(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    switch (state_) {
    case State::idle: return {};
    case State::recording:
        if (!ShortcutChordRule::isModifierKey(key)) return {};
        // The released modifier is masked out in case the event still lists it: with Ctrl and Alt
        // reported and Alt coming up, Ctrl remains.
        held_ = ShortcutChordRule::normalized(QKeyCombination(modifiers, key)).keyboardModifiers() & ~modifierOf(key);
        return {Step::pending, ShortcutChordRule::Verdict::modifierOnly, {}};
    // If Ctrl+Alt+K was captured and Ctrl comes up first, that release is ignored; the release of
    // K then records the whole chord.
    case State::captured:
        // Modifiers may come up first; the chord's own key ends the recording.
        if (key != chord_.key()) return {};
        state_ = State::idle;
        held_ = Qt::NoModifier;
        return {Step::recorded, ShortcutChordRule::Verdict::accepted, chord_};
    }
    return {};
}

ShortcutRecording::Step ShortcutRecording::interrupt() {
    // Kept aside because the state is reset before the outcome is chosen from it.
    const State was = state_;
    state_ = State::idle;
    held_ = Qt::NoModifier;
    switch (was) {
    case State::idle: return {};
    case State::recording: return {Step::cancelled, ShortcutChordRule::Verdict::cancels, {}};
    case State::captured: return {Step::recorded, ShortcutChordRule::Verdict::accepted, chord_};
    }
    return {};
}

}  // namespace velory::app
