// LanguageNames: the English name of a language code, the way prompts to a language model
// name languages ("ja" -> "Japanese"). Prompts are written in English, so the names are
// too, whatever the user's locale.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velory {

enum class LanguageNaming {
    languageOnly,  // "zh-Hant" -> "Chinese"
    withScript,    // "zh-Hant" -> "Traditional Chinese": a written form that differs by script
};

// The name ICU gives the code in English, or none when ICU knows no name for it (ICU then
// falls back to echoing the code, which must not reach a prompt).
std::optional<std::string> englishLanguageName(std::string_view code,
                                               LanguageNaming naming = LanguageNaming::languageOnly);

}  // namespace velory
