// MnemonicText: Qt reads a single "&" in the text of a button, a menu item, a tab or a label
// with a buddy as the mark of a keyboard mnemonic: it hides the "&" and underlines the next
// letter ("Correct & Save" would read "Correct _Save"). A text that comes from a translation
// or from the user is meant to be shown as it stands, so it goes through
// withLiteralAmpersands before it reaches such a widget. Pure functions; any thread.
#pragma once

#include <QString>

namespace velory::app {

// `text` with every "&" doubled, which Qt draws as one "&" and never takes as a mnemonic.
QString withLiteralAmpersands(QString text);

// True when Qt would take an "&" of `text` as a mnemonic mark (and not draw it): an "&"
// that is not part of a doubled "&&".
bool hasMnemonicMark(const QString& text);

}  // namespace velory::app
