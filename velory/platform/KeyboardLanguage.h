// KeyboardLanguage: the language of the keyboard layout in use, for dictation that follows
// the keyboard. The backend names the active layout ("English (US)", "Japanese",
// "Portuguese (Brazil)"); the part before " (" is matched against the English names of
// the languages ICU knows. GUI thread.
#pragma once

#include <QString>

#include <optional>

namespace velory::app {

class KeyboardLanguage {
public:
    virtual ~KeyboardLanguage() = default;

    // The display name of the active layout; absent when there is none.
    virtual std::optional<QString> activeLayoutName() = 0;

    // The language code of the active layout without region or script ("pt" for
    // "Portuguese (Brazil)"); absent when there is no layout or its name names no language.
    std::optional<QString> currentKeyboardLanguage();

    static std::optional<QString> languageForLayoutName(const QString& layoutName);
};

}  // namespace velory::app
