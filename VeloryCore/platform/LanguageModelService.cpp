#include "VeloryCore/platform/LanguageModelService.h"

namespace velory {

std::string_view LanguageModelAvailability::rawValue() const {
    switch (value) {
        case available: return "available";
        case deviceNotEligible: return "deviceNotEligible";
        case appleIntelligenceNotEnabled: return "appleIntelligenceNotEnabled";
        case modelNotReady: return "modelNotReady";
        case unavailable: return "unavailable";
    }
    return "unavailable";
}

std::optional<LanguageModelAvailability> LanguageModelAvailability::fromRawValue(std::string_view text) {
    for (const Value candidate : allCases)
        if (LanguageModelAvailability(candidate).rawValue() == text) return candidate;
    return std::nullopt;
}

}  // namespace velory
