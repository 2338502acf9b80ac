// TranslationTargetFilter: takes out of the offered translation targets those in the
// language a recording is spoken in, so the picker never offers to translate a session into
// its own language. A target goes when its code is the source identifier itself, or when
// its language code and script both match the source's (an absent part matches only an
// absent part). What counts as language code and script is TranslationLanguage's rule:
// the language subtag as written and the likely script, so "zh" (Simplified) and "zh-TW"
// (Traditional) are different languages here while "en-GB" and "en-US" are the same.
// Pure; any thread.
#pragma once

#include "VeloryCore/sessions/TranslationLanguage.h"

#include <optional>
#include <string>
#include <vector>

namespace velory {

struct TranslationTargetFilter {
    TranslationTargetFilter() = delete;

    struct Target {
        std::string code;  // the minimal identifier offered to the user
        TranslationLanguage language;

        bool operator==(const Target&) const = default;
    };

    // The targets that remain, in the order given. Without a source, all of them.
    static std::vector<Target> filter(const std::vector<Target>& targets, const std::optional<std::string>& source);
};

}  // namespace velory
