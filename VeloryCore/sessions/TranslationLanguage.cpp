#include "VeloryCore/sessions/TranslationLanguage.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>

#include <memory>

namespace velory {
namespace {

std::optional<icu::Locale> parse(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    return locale;
}

std::optional<std::string> nonEmpty(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

}  // namespace

TranslationLanguage TranslationLanguage::fromIdentifier(std::string_view identifier) {
    std::optional<icu::Locale> locale = parse(identifier);
    if (!locale) return {};
    TranslationLanguage language;
    const std::string code(locale->getLanguage());
    if (!code.empty() && code != "und") language.languageCode = code;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale likely = *locale;
    likely.addLikelySubtags(status);
    language.script = U_SUCCESS(status) ? nonEmpty(likely.getScript()) : nonEmpty(locale->getScript());
    return language;
}

std::string TranslationLanguage::minimalIdentifier(std::string_view identifier) {
    std::optional<icu::Locale> locale = parse(identifier);
    // Without a language ICU would fill in English; an unknown language stays unknown.
    if (!locale || *locale->getLanguage() == '\0' || std::string_view(locale->getLanguage()) == "und")
        return std::string(identifier);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale minimal = *locale;
    minimal.minimizeSubtags(status);
    if (U_FAILURE(status)) return std::string(identifier);
    std::string tag = minimal.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty()) return std::string(identifier);
    return tag;
}

std::optional<std::string> TranslationLanguage::displayName(std::string_view identifier,
                                                            std::string_view displayLocale) {
    std::optional<icu::Locale> locale = parse(identifier);
    std::optional<icu::Locale> display = parse(displayLocale);
    if (!locale || !display) return std::nullopt;
    // Without substitution ICU says "no name" instead of echoing the code back.
    UDisplayContext contexts[] = {UDISPCTX_STANDARD_NAMES, UDISPCTX_NO_SUBSTITUTE,
                                  UDISPCTX_CAPITALIZATION_FOR_STANDALONE};
    std::unique_ptr<icu::LocaleDisplayNames> names(
        icu::LocaleDisplayNames::createInstance(*display, contexts, 3));
    if (!names) return std::nullopt;
    icu::UnicodeString name;
    names->localeDisplayName(*locale, name);
    if (name.isBogus() || name.isEmpty()) return std::nullopt;
    return icutext::toUtf8(name);
}

}  // namespace velory
