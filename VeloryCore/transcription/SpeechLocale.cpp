#include "VeloryCore/transcription/SpeechLocale.h"

#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <array>

namespace velory {

namespace {

std::string icuLocaleFromTag(std::string_view bcp47Identifier) {
    std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
    int32_t parsed = 0;
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag(bcp47Identifier);
    const int32_t length = uloc_forLanguageTag(tag.c_str(), buffer.data(), buffer.size(), &parsed, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(buffer.size())) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string SpeechLocale::bcp47Identifier(std::string_view identifier) {
    std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const std::string id(identifier);
    const int32_t length = uloc_toLanguageTag(id.c_str(), buffer.data(), buffer.size(), false, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(buffer.size())) return "und";
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> SpeechLocale::displayName(std::string_view bcp47Identifier,
                                                     std::string_view displayLocale) {
    const std::string locale = icuLocaleFromTag(bcp47Identifier);
    if (locale.empty()) return std::nullopt;
    const std::string inLocale = displayLocale.empty() ? std::string(uloc_getDefault()) : std::string(displayLocale);

    // ICU falls back to the bare code for a language it cannot name; that is no name.
    std::array<UChar, 128> language{};
    UErrorCode languageStatus = U_ZERO_ERROR;
    const int32_t languageLength =
        uloc_getDisplayLanguage(locale.c_str(), inLocale.c_str(), language.data(), language.size(), &languageStatus);
    if (U_FAILURE(languageStatus) || languageStatus == U_USING_DEFAULT_WARNING || languageLength <= 0)
        return std::nullopt;

    std::array<UChar, 256> name{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(locale.c_str(), inLocale.c_str(), name.data(), name.size(), &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(name.size())) return std::nullopt;
    std::string utf8;
    icu::UnicodeString(name.data(), length).toUTF8String(utf8);
    return utf8;
}

}  // namespace velory
