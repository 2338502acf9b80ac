#include "VeloryCore/platform/whisper/WhisperLocales.h"

#include <unicode/locid.h>

#include <whisper.h>

namespace velory::whisper {
namespace {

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
        for (int id = 0; id <= whisper_lang_max_id(); ++id) {
            const char* code = whisper_lang_str(id);
            if (code == nullptr) continue;
            list.push_back(Entry{localeFor(code), code});
        }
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
