#include "VeloryCore/platform/whisper/WhisperLocales.h"

#include <unicode/locid.h>

#include <array>
#include <string_view>

namespace velory::whisper {
namespace {

// whisper.cpp's language codes in its id order (whisper_lang_str(0 ... whisper_lang_max_id())),
// written out so that listing the languages does not bring the engine into the process; the
// tests hold the list to the library's own.
constexpr std::array<std::string_view, 100> kWhisperCodes{
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it",
    "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur",
    "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn",
    "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si",
    "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo",
    "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln",
    "ha", "ba", "jw", "su", "yue"
};

std::string localeFor(const std::string& code) {
    // ICU knows Javanese as "jv"; "jw" is a code Whisper kept from older tables.
    const std::string language = code == "jw" ? "jv" : code;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(language.c_str());
    locale.addLikelySubtags(status);
    if (U_FAILURE(status) || locale.getCountry()[0] == '\0') return language;
    return std::string(locale.getLanguage()) + "-" + locale.getCountry();
}

}  // namespace

const std::vector<WhisperLocales::Entry>& WhisperLocales::all() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> list;
        for (std::string_view code : kWhisperCodes) list.push_back(Entry{localeFor(std::string(code)), std::string(code)});
        return list;
    }();
    return entries;
}

std::vector<std::string> WhisperLocales::identifiers() {
    std::vector<std::string> out;
    for (const Entry& entry : all()) out.push_back(entry.localeIdentifier);
    return out;
}

std::optional<std::string> WhisperLocales::whisperCode(std::string_view localeIdentifier) {
    for (const Entry& entry : all())
        if (entry.localeIdentifier == localeIdentifier) return entry.whisperCode;
    return std::nullopt;
}

}  // namespace velory::whisper
