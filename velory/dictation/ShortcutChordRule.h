// ShortcutChordRule: which key combinations may become a global shortcut. A global shortcut
// takes its keys from every application on the desktop, so it must be a combination nobody
// types: at least one of Ctrl, Alt, Shift or Super with one other key, or a function key
// F1-F24 alone. Shift alone counts only with a key that neither types nor edits text
// (Shift+M would take every capital M, Shift+Left every selection). Escape is never a
// shortcut: it ends a recording. Lock keys, AltGr and the modifiers themselves are no key of
// a chord; they only wait for one.
//
// The recorder judges every key it sees with it, and the shortcut service judges what it
// reads back from the settings, so a combination stored by an older recorder ("M") is never
// registered. Pure functions; any thread.
#pragma once

#include <QKeyCombination>

namespace velory::app {

class ShortcutChordRule {
public:
    enum class Verdict {
        accepted,        // a shortcut
        modifierOnly,    // a modifier or lock key: no chord yet
        cancels,         // Escape: the recording ends without a shortcut
        needsModifier,   // a key without Ctrl, Alt, Shift or Super that is no function key
        shiftTypesText,  // Shift alone with a key that types or edits text
        notAKey,         // no key the desktop can name
    };

    static Verdict judge(QKeyCombination chord);
    static bool isModifierKey(Qt::Key key);
    // The combination as stored and grabbed: the four modifiers and the key only (the
    // keypad and group-switch flags say where a key sits, not what the user holds).
    static QKeyCombination normalized(QKeyCombination chord);
};

}  // namespace velory::app
