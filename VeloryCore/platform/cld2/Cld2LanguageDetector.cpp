#include "VeloryCore/platform/cld2/Cld2LanguageDetector.h"

// CLD2's public header uses NULL and size_t without including what defines them.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace velory {

std::optional<std::string> Cld2LanguageDetector::dominantLanguage(std::string_view text) const {
    // A longer text is judged by its first 2 GiB, which says as much about its language.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max()));
    if (length == 0) return std::nullopt;

    CLD2::Language language3[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percent3[3] = {0, 0, 0};
    double normalizedScore3[3] = {0, 0, 0};
    int textBytes = 0;
    bool isReliable = false;
    int validPrefixBytes = 0;
    // The checking variant: a text from a server or a model is not trusted to be UTF-8, and
    // CLD2 reads invalid input past its end otherwise.
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), length, /*is_plain_text=*/true, /*cld_hints=*/nullptr,
                                            /*flags=*/0, language3, percent3, normalizedScore3,
                                            /*resultchunkvector=*/nullptr, &textBytes, &isReliable,
                                            &validPrefixBytes);
    if (language3[0] == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
    const char* code = CLD2::LanguageCode(language3[0]);
    if (code == nullptr || *code == '\0' || std::string_view(code) == "un") return std::nullopt;
    return std::string(code);
}

}  // namespace velory
