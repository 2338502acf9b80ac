// LanguageDetector: the port to the desktop's dominant-language recognizer. Correction uses
// it to tell which language a dictation is in and to notice a corrected text that came back
// in another language; the dictation road uses it when no language is fixed.
//
// One backend (Cld2LanguageDetector) is made at start-up and shared. It keeps no state
// between calls, so dominantLanguage() may run on any thread, on many at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velory {

class LanguageDetector {
public:
    virtual ~LanguageDetector() = default;

    // The language most of `text` is written in, as a lower-case code ("ja", "en", "ko",
    // "zh", "zh-Hant"...), or none when the text gives no language (empty, digits only,
    // too little to tell, or not UTF-8).
    virtual std::optional<std::string> dominantLanguage(std::string_view text) const = 0;
};

}  // namespace velory
