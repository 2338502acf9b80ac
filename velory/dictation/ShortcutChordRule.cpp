/*
 * Judges a chord through a series of tests in which the first match wins. The modifiers are masked
 * to Shift, Ctrl, Alt and Meta first, and normalized() applies the same mask, so a chord and its
 * normalized form get the same verdict.
 */
#include "velory/dictation/ShortcutChordRule.h"

#include <algorithm>
#include <array>

namespace velory::app {
namespace {

constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Keys that move the cursor or change text; with Shift alone they select or edit.
bool editsText(Qt::Key key) {
    // The codes of these keys lie above Key_Escape, so typesText() does not catch them.
    static constexpr std::array kEditing{
        Qt::Key_Tab,    Qt::Key_Backtab, Qt::Key_Backspace, Qt::Key_Return,   Qt::Key_Enter,
        Qt::Key_Insert, Qt::Key_Delete,  Qt::Key_Home,      Qt::Key_End,      Qt::Key_Left,
        Qt::Key_Up,     Qt::Key_Right,   Qt::Key_Down,      Qt::Key_PageUp,   Qt::Key_PageDown,
    };
    return std::find(kEditing.begin(), kEditing.end(), key) != kEditing.end();
}

// Qt's codes below Key_Escape are the characters a key types; the named keys start there.
bool typesText(Qt::Key key) { return key < Qt::Key_Escape; }

}  // namespace

bool ShortcutChordRule::isModifierKey(Qt::Key key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

QKeyCombination ShortcutChordRule::normalized(QKeyCombination chord) {
    return QKeyCombination(chord.keyboardModifiers() & kChordModifiers, chord.key());
}

ShortcutChordRule::Verdict ShortcutChordRule::judge(QKeyCombination chord) {
    const Qt::Key key = chord.key();
    const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers() & kChordModifiers;
    if (key == Qt::Key_Escape) return Verdict::cancels;
    // Has to come before the modifier tests: a Ctrl press reported as Key_Control with the Ctrl
    // modifier would otherwise be accepted as a chord.
    if (isModifierKey(key)) return Verdict::modifierOnly;
    if (key == 0 || key == Qt::Key_unknown) return Verdict::notAKey;
    // Tested before the modifiers, so F5 passes alone and with Shift.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return Verdict::accepted;
    if (modifiers == Qt::NoModifier) return Verdict::needsModifier;
    // Compares the whole modifier set: Shift+M is refused, while Ctrl+Shift+M falls through and is
    // accepted.
    if (modifiers == Qt::ShiftModifier && (typesText(key) || editsText(key))) return Verdict::shiftTypesText;
    return Verdict::accepted;
}

}  // namespace velory::app
