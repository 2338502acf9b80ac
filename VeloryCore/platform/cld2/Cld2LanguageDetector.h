// Cld2LanguageDetector: the dominant-language recognizer on the CLD2 library. The answer is
// the first of CLD2's top three languages for the whole text; CLD2's "unknown" gives none.
// (CLD2's simple DetectLanguage is not used: it answers English for text it cannot place.)
//
// Stateless; CLD2's tables are read-only, so any number of threads may call it at once.
#pragma once

#include "VeloryCore/platform/LanguageDetector.h"

namespace velory {

class Cld2LanguageDetector final : public LanguageDetector {
public:
    std::optional<std::string> dominantLanguage(std::string_view text) const override;
};

}  // namespace velory
