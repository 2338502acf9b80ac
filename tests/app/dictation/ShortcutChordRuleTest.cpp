// ctest-qt-platform: offscreen
// Which key combinations may become the global push-to-talk shortcut: a table of chords as
// the recorder receives them (the key and the modifiers held), with the verdict of each.
#include "velory/dictation/ShortcutChordRule.h"

#include <QKeySequence>
#include <gtest/gtest.h>

#include <vector>

namespace velory::app {
namespace {

using Verdict = ShortcutChordRule::Verdict;

// These hold the flag set rather than one enumerator, so they combine with | and fit
// Chord::modifiers as they are.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
// Qt reports the Super key as MetaModifier on X11, which is why the portable text in the last test
// spells it Meta.
constexpr Qt::KeyboardModifiers kSuper = Qt::MetaModifier;

// Verdicts are compared as text so that a failed row prints words such as "needsModifier" instead
// of an enum's raw value. The results are string literals and stay valid after the call.
const char* name(Verdict verdict) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new verdict without a name.
    switch (verdict) {
    case Verdict::accepted: return "accepted";
    case Verdict::modifierOnly: return "modifierOnly";
    case Verdict::cancels: return "cancels";
    case Verdict::needsModifier: return "needsModifier";
    case Verdict::shiftTypesText: return "shiftTypesText";
    case Verdict::notAKey: return "notAKey";
    }
    // Reached for a value without a case above. Two such values would both read "?" and compare
    // equal, so a new verdict needs its own case before the table can tell it apart.
    return "?";
}

// One row of the table; the text in what is printed when the row fails and plays no part in the
// verdict.
struct Chord {
    const char* what;
    // The held modifiers may or may not include the pressed key's own bit: the Ctrl row carries
    // kCtrl, the Shift row kNone, and both must give modifierOnly.
    Qt::KeyboardModifiers modifiers;
    // The key comes after Shift has changed it: Shift+1 arrives as Key_Exclam and Shift+Tab as
    // Key_Backtab, so the rule has to know the shifted forms too.
    Qt::Key key;
    Verdict verdict;
};

// Several rows fix which reason wins when two could apply. Ctrl+Escape has a real modifier yet
// cancels, Ctrl with Caps Lock stays modifierOnly, and Ctrl with an unknown key is notAKey, so a
// held Ctrl alone does not make a chord acceptable. F24 and F25 mark the edge of the function keys
// allowed alone: F24 is accepted bare, F25 only with a modifier such as Ctrl.
TEST(ShortcutChordRule, JudgesEachChordOfTheTable) {
    const std::vector<Chord> chords{
        // A key that types, alone: every application would lose it.
        {"M", kNone, Qt::Key_M, Verdict::needsModifier},
        {"1", kNone, Qt::Key_1, Verdict::needsModifier},
        {"Space", kNone, Qt::Key_Space, Verdict::needsModifier},
        {"ü", kNone, Qt::Key_Udiaeresis, Verdict::needsModifier},
        {"Cyrillic Zhe", kNone, static_cast<Qt::Key>(0x0416), Verdict::needsModifier},
        {"Return", kNone, Qt::Key_Return, Verdict::needsModifier},
        {"Backspace", kNone, Qt::Key_Backspace, Verdict::needsModifier},
        {"Tab", kNone, Qt::Key_Tab, Verdict::needsModifier},
        {"Delete", kNone, Qt::Key_Delete, Verdict::needsModifier},
        {"Left", kNone, Qt::Key_Left, Verdict::needsModifier},
        {"Pause", kNone, Qt::Key_Pause, Verdict::needsModifier},
        {"Volume Up", kNone, Qt::Key_VolumeUp, Verdict::needsModifier},
        {"F25 (beyond F24)", kNone, Qt::Key_F25, Verdict::needsModifier},
        {"keypad 5 (the keypad is no modifier)", Qt::KeypadModifier, Qt::Key_5, Verdict::needsModifier},
        {"M with the group switch (no modifier)", Qt::GroupSwitchModifier, Qt::Key_M, Verdict::needsModifier},
        // Shift alone with a key that types or edits text.
        {"Shift+M", kShift, Qt::Key_M, Verdict::shiftTypesText},
        {"Shift+! (Shift+1)", kShift, Qt::Key_Exclam, Verdict::shiftTypesText},
        {"Shift+Space", kShift, Qt::Key_Space, Verdict::shiftTypesText},
        {"Shift+Left", kShift, Qt::Key_Left, Verdict::shiftTypesText},
        {"Shift+Tab", kShift, Qt::Key_Backtab, Verdict::shiftTypesText},
        {"Shift+Return", kShift, Qt::Key_Return, Verdict::shiftTypesText},
        {"Shift+Home", kShift, Qt::Key_Home, Verdict::shiftTypesText},
        // Chords.
        {"Ctrl+M", kCtrl, Qt::Key_M, Verdict::accepted},
        {"Alt+M", kAlt, Qt::Key_M, Verdict::accepted},
        {"Super+M", kSuper, Qt::Key_M, Verdict::accepted},
        {"Ctrl+Alt+K", kCtrl | kAlt, Qt::Key_K, Verdict::accepted},
        {"Ctrl+Shift+M", kCtrl | kShift, Qt::Key_M, Verdict::accepted},
        {"Ctrl+Alt+Shift+Super+K", kCtrl | kAlt | kShift | kSuper, Qt::Key_K, Verdict::accepted},
        {"Ctrl+Space", kCtrl, Qt::Key_Space, Verdict::accepted},
        {"Ctrl+Return", kCtrl, Qt::Key_Return, Verdict::accepted},
        {"Alt+ü", kAlt, Qt::Key_Udiaeresis, Verdict::accepted},
        {"Ctrl+keypad 5", kCtrl | Qt::KeypadModifier, Qt::Key_5, Verdict::accepted},
        {"Shift+Pause (types nothing)", kShift, Qt::Key_Pause, Verdict::accepted},
        {"Ctrl+F25", kCtrl, Qt::Key_F25, Verdict::accepted},
        // Function keys, alone or not.
        {"F1", kNone, Qt::Key_F1, Verdict::accepted},
        {"F12", kNone, Qt::Key_F12, Verdict::accepted},
        {"F24", kNone, Qt::Key_F24, Verdict::accepted},
        {"Shift+F5", kShift, Qt::Key_F5, Verdict::accepted},
        // Escape ends a recording, with or without modifiers.
        {"Escape", kNone, Qt::Key_Escape, Verdict::cancels},
        {"Ctrl+Escape", kCtrl, Qt::Key_Escape, Verdict::cancels},
        // A modifier or lock key alone is no chord yet.
        {"Ctrl", kCtrl, Qt::Key_Control, Verdict::modifierOnly},
        {"Shift", kNone, Qt::Key_Shift, Verdict::modifierOnly},
        {"Alt", kNone, Qt::Key_Alt, Verdict::modifierOnly},
        {"Left Super", kNone, Qt::Key_Super_L, Verdict::modifierOnly},
        {"Right Super", kNone, Qt::Key_Super_R, Verdict::modifierOnly},
        {"Meta", kNone, Qt::Key_Meta, Verdict::modifierOnly},
        {"AltGr", kNone, Qt::Key_AltGr, Verdict::modifierOnly},
        {"Ctrl with Caps Lock", kCtrl, Qt::Key_CapsLock, Verdict::modifierOnly},
        {"Num Lock", kNone, Qt::Key_NumLock, Verdict::modifierOnly},
        // No key the desktop can name.
        {"Ctrl+unknown key", kCtrl, Qt::Key_unknown, Verdict::notAKey},
        {"Alt+no key", kAlt, static_cast<Qt::Key>(0), Verdict::notAKey},
    };
    // EXPECT rather than ASSERT lets the loop go on after a failure, so one run shows every wrong
    // row.
    for (const Chord& chord : chords)
        EXPECT_STREQ(name(ShortcutChordRule::judge(QKeyCombination(chord.modifiers, chord.key))), name(chord.verdict))
            << chord.what;
}

TEST(ShortcutChordRule, KeepsTheFourModifiersAndTheKeyOnly) {
    // The keypad bit goes and the key code stays, so Ctrl with keypad 5 becomes equal to Ctrl+5.
    EXPECT_EQ(ShortcutChordRule::normalized(QKeyCombination(kCtrl | Qt::KeypadModifier, Qt::Key_5)),
              QKeyCombination(kCtrl, Qt::Key_5));
    EXPECT_EQ(ShortcutChordRule::normalized(QKeyCombination(kAlt | Qt::GroupSwitchModifier, Qt::Key_K)),
              QKeyCombination(kAlt, Qt::Key_K));
    // A chord that holds just the four kept modifiers and a key must come back unchanged.
    const QKeyCombination all(kCtrl | kAlt | kShift | kSuper, Qt::Key_K);
    EXPECT_EQ(ShortcutChordRule::normalized(all), all);
    // PortableText is not translated and writes modifiers in Qt's own order, so the result does
    // not depend on the locale or on the order in which the flags were combined above.
    EXPECT_EQ(QKeySequence(ShortcutChordRule::normalized(all)).toString(QKeySequence::PortableText),
              QStringLiteral("Meta+Ctrl+Alt+Shift+K"));
}

}  // namespace
}  // namespace velory::app
