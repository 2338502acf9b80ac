// WhisperLocales: the languages whisper.cpp recognises, as the locales the live recogniser
// offers. Each of Whisper's language codes becomes one BCP-47 identifier with a region,
// taken from ICU's likely subtags without the script ("en" -> "en-US", "zh" -> "zh-CN",
// "yue" -> "yue-HK"); Whisper's "jw" is Javanese, "jv-ID". The list keeps whisper.cpp's
// language id order, and each identifier maps back to the Whisper code the analyzer fixes
// its language to.
//
// Built once, immutable; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velory::whisper {

struct WhisperLocales {
    struct Entry {
        std::string localeIdentifier;  // "en-US"
        std::string whisperCode;       // "en"
        bool operator==(const Entry&) const = default;
    };

    static const std::vector<Entry>& all();
    static std::vector<std::string> identifiers();
    // The Whisper code of a listed identifier (exact BCP-47 text), none for any other.
    static std::optional<std::string> whisperCode(std::string_view localeIdentifier);
};

}  // namespace velory::whisper
