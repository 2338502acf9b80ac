// DictationLanguage: which language a dictation is recorded in and which language a
// corrected text must come out in. Languages are two-letter lower-case codes; the empty
// string means no language is fixed and the recognizer detects it. Static rules only, no
// state; every function is pure and may be called from any thread.
#pragma once

#include "VeloryCore/domain/CorrectionMode.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class DictationLanguage {
public:
    DictationLanguage() = delete;

    // Japanese, English, Chinese, Korean, Spanish, French, German; the order of the
    // general settings page.
    static constexpr std::array<std::string_view, 7> supportedLanguages{"ja", "en", "zh", "ko",
                                                                         "es", "fr", "de"};

    // The initial dictation language from the system's preferred languages (as reported,
    // for example "en-US" or "zh-Hans-CN"). The first language wins when it is supported;
    // an English first choice followed by another supported language means the user
    // speaks both, so nothing is fixed. Unsupported first choices give auto-detect ("").
    static std::string defaultLanguage(const std::vector<std::string>& preferredLanguages);

    // The language to record in: the keyboard's when the user follows it and it is known.
    static std::string effectiveLanguage(std::string_view selected, bool followKeyboard,
                                         std::string_view keyboardLanguage);

    // The language a correction must produce; no value keeps the text's own language.
    // `detectedLanguage` is absent when detection found nothing; `dictationLanguage` is
    // empty for auto-detect. Translation goes English -> Japanese, anything else -> English.
    static std::optional<std::string> outputLanguage(CorrectionMode mode,
                                                     const std::optional<std::string>& detectedLanguage,
                                                     std::string_view dictationLanguage);
};

}  // namespace velory
