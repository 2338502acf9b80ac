#include "VeloryCore/domain/LanguageNames.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <memory>

namespace velory {

std::optional<std::string> englishLanguageName(std::string_view code, LanguageNaming naming) {
    const std::string tag(code);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) locale = icu::Locale(tag.c_str());
    if (locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
    UChar name[128];
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(locale.getName(), "en", name, 128, &status);
    if (status != U_ZERO_ERROR || length <= 0) return std::nullopt;
    if (naming == LanguageNaming::withScript && *locale.getScript() != '\0') {
        // Dialect names read "Traditional Chinese" where the plain form reads
        // "Chinese (Traditional)"; the region is left out: it changes no written form here.
        const std::string withScript = std::string(locale.getLanguage()) + "_" + locale.getScript();
        const std::unique_ptr<icu::LocaleDisplayNames> names(
            icu::LocaleDisplayNames::createInstance(icu::Locale::getEnglish(), ULDN_DIALECT_NAMES));
        if (names) {
            icu::UnicodeString display;
            names->localeDisplayName(withScript.c_str(), display);
            if (!display.isEmpty()) return icutext::toUtf8(display);
        }
    }
    return icutext::toUtf8(icu::UnicodeString(name, length));
}

}  // namespace velory
