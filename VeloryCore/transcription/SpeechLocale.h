// SpeechLocale: locale identifiers as the live recogniser compares them. Two locales
// match when their BCP-47 identifiers are equal as text, so "en_US" from the settings
// matches "en-US" from the recogniser. Static and stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct SpeechLocale {
    // The BCP-47 form of a locale identifier ("en_US" -> "en-US"); text that names no
    // locale gives "und".
    static std::string bcp47Identifier(std::string_view identifier);

    // The name of a locale (given by its BCP-47 identifier) in the language of
    // `displayLocale` (empty: the process's current locale), or no value when there is no
    // name for its language.
    static std::optional<std::string> displayName(std::string_view bcp47Identifier,
                                                  std::string_view displayLocale = {});
};

}  // namespace velory
