#include "VeloryCore/sessions/TranslationTargetFilter.h"

namespace velory {
namespace {

// "Differ" when exactly one is absent or both are present and unequal.
bool differ(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a != b; }

}  // namespace

std::vector<TranslationTargetFilter::Target> TranslationTargetFilter::filter(const std::vector<Target>& targets,
                                                                             const std::optional<std::string>& source) {
    if (!source) return targets;
    const TranslationLanguage sourceLanguage = TranslationLanguage::fromIdentifier(*source);
    std::vector<Target> kept;
    for (const Target& target : targets) {
        if (target.code == *source) continue;
        if (differ(target.language.languageCode, sourceLanguage.languageCode) ||
            differ(target.language.script, sourceLanguage.script))
            kept.push_back(target);
    }
    return kept;
}

}  // namespace velory
