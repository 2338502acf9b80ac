#include "VeloryCore/platform/TranslationBackend.h"

namespace velory {

std::string_view TranslationPairStatus::rawValue() const {
    switch (value) {
        case installed: return "installed";
        case supported: return "supported";
        case unsupported: return "unsupported";
        case downloading: return "downloading";
    }
    return "unsupported";
}

std::optional<TranslationPairStatus> TranslationPairStatus::fromRawValue(std::string_view text) {
    for (const Value candidate : allCases)
        if (TranslationPairStatus(candidate).rawValue() == text) return candidate;
    return std::nullopt;
}

}  // namespace velory
