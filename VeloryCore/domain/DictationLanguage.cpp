#include "VeloryCore/domain/DictationLanguage.h"

#include <algorithm>

namespace velory {
namespace {

// "en-US" -> "en", "zh_Hans" -> "zh", "EN_us" -> "en". Identifiers are ASCII (BCP 47).
std::string languageCode(std::string_view identifier) {
    const auto cut = identifier.find_first_of("-_");
    std::string code(identifier.substr(0, cut));
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return code;
}

bool isSupported(std::string_view code) {
    const auto& supported = DictationLanguage::supportedLanguages;
    return std::find(supported.begin(), supported.end(), code) != supported.end();
}

}  // namespace

std::string DictationLanguage::defaultLanguage(const std::vector<std::string>& preferredLanguages) {
    if (preferredLanguages.empty()) return {};
    const std::string first = languageCode(preferredLanguages.front());
    if (!isSupported(first)) return {};
    if (first != "en") return first;
    for (const auto& identifier : preferredLanguages) {
        const std::string code = languageCode(identifier);
        if (code != "en" && isSupported(code)) return {};
    }
    return first;
}

std::string DictationLanguage::effectiveLanguage(std::string_view selected, bool followKeyboard,
                                                 std::string_view keyboardLanguage) {
    if (followKeyboard && !keyboardLanguage.empty()) return std::string(keyboardLanguage);
    return std::string(selected);
}

std::optional<std::string> DictationLanguage::outputLanguage(CorrectionMode mode,
                                                             const std::optional<std::string>& detectedLanguage,
                                                             std::string_view dictationLanguage) {
    switch (mode) {
    case CorrectionMode::cleanup:
    case CorrectionMode::formal:
    case CorrectionMode::bullets:
        if (detectedLanguage) return *detectedLanguage;
        if (!dictationLanguage.empty()) return std::string(dictationLanguage);
        return std::nullopt;
    case CorrectionMode::translate: {
        const std::string_view source = detectedLanguage ? std::string_view(*detectedLanguage) : dictationLanguage;
        return std::string(source == "en" ? "ja" : "en");
    }
    case CorrectionMode::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velory
