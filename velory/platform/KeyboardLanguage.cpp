#include "velory/platform/KeyboardLanguage.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <map>
#include <string>

namespace velory::app {
namespace {

// English language name -> ISO 639 code, built once from ICU's data. Where two codes share
// a name, the first (the two-letter one, listed first by ICU) wins.
const std::map<QString, QString>& languagesByEnglishName() {
    static const std::map<QString, QString> table = [] {
        std::map<QString, QString> names;
        for (const char* const* code = uloc_getISOLanguages(); *code != nullptr; ++code) {
            icu::UnicodeString display;
            icu::Locale(*code).getDisplayLanguage(icu::Locale::getEnglish(), display);
            std::string utf8;
            display.toUTF8String(utf8);
            const QString name = QString::fromStdString(utf8).toCaseFolded();
            // ICU gives the code itself back when it has no English name for it.
            if (name.isEmpty() || name == QString::fromLatin1(*code)) continue;
            names.emplace(name, QString::fromLatin1(*code));
        }
        return names;
    }();
    return table;
}

}  // namespace

std::optional<QString> KeyboardLanguage::currentKeyboardLanguage() {
    const auto name = activeLayoutName();
    if (!name) return std::nullopt;
    return languageForLayoutName(*name);
}

std::optional<QString> KeyboardLanguage::languageForLayoutName(const QString& layoutName) {
    QString language = layoutName;
    if (const auto cut = language.indexOf(QStringLiteral(" (")); cut >= 0) language.truncate(cut);
    language = language.trimmed().toCaseFolded();
    if (language.isEmpty()) return std::nullopt;
    const auto& table = languagesByEnglishName();
    const auto found = table.find(language);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace velory::app
