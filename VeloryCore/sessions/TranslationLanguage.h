// TranslationLanguage: a language as live translation compares it, made from a language
// identifier ("en-GB", "zh-Hant", "ja"). Two parts count:
// - the language subtag as written in the identifier ("en", "zh"); "und" or no subtag
//   leaves it absent;
// - the script after ICU has added the likely subtags, so an identifier that names no
//   script gets the one its language and region are usually written in: "zh" and "zh-CN"
//   are Han Simplified, "zh-TW" and "zh-Hant" Han Traditional, "en-GB" and "en-US" both
//   Latin. A script ICU cannot settle is absent.
// The region plays no part. Also here: the minimal identifier under which the translation
// list offers a language, and its name in a display locale. Pure functions of ICU's data;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct TranslationLanguage {
    std::optional<std::string> languageCode;
    std::optional<std::string> script;

    static TranslationLanguage fromIdentifier(std::string_view identifier);

    // ICU's shortest identifier for the same language, script and region ("en-US" -> "en",
    // "zh-Hant-TW" -> "zh-TW"); the identifier as given when ICU cannot read it.
    static std::string minimalIdentifier(std::string_view identifier);

    // The name of the language `identifier` in the language of `displayLocale` ("ja",
    // "en-US"); none when ICU has no name for it there.
    static std::optional<std::string> displayName(std::string_view identifier, std::string_view displayLocale);

    bool operator==(const TranslationLanguage&) const = default;
};

}  // namespace velory
