#include "VeloryCore/domain/SecretRedactor.h"

#include "VeloryCore/support/IcuText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace velory {
namespace {

struct Rule {
    const char16_t* pattern;
    const char16_t* replacement;  // literal: holds no "$" or "\"
};

// Order matters: a file URL is masked whole by the URL rule before the path rule could mask
// its path part on its own.
constexpr std::array<Rule, 4> kRules{{
    // The cloud services' secret-key prefixes ("sk-", "gsk_") and the generic "key-", "org-".
    // The token is a run of its own characters: it starts where no such character precedes
    // the prefix and takes the whole run, whatever comes before or after it. Word
    // boundaries would miss a key touching a letter ("gsk_...です": Japanese has no spaces,
    // and a combining mark before "sk-" counts as part of a word).
    {u"(?<![A-Za-z0-9_\\-])(?:sk-|gsk_|key-|org-)[A-Za-z0-9_\\-]{10,}", u"[REDACTED]"},
    {u"Bearer\\s+[A-Za-z0-9._\\-]+", u"[REDACTED]"},
    {u"(https?|file)://[^\\s)\"']+", u"[PATH]"},
    // home, root and run/user are where a Linux user's name or numeric id shows in a path.
    {u"/(?:var|tmp|private|Users|home|root|run/user)/[^\\s)\"']+", u"[PATH]"},
}};

using CompiledRules = std::array<std::unique_ptr<icu::RegexPattern>, kRules.size()>;

const CompiledRules& compiledRules() {
    // A rule that does not compile stays null and is skipped, leaving the text as it was.
    static const CompiledRules rules = [] {
        CompiledRules compiled;
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            UParseError parseError{};
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString(kRules[i].pattern), 0, parseError, status));
            if (U_SUCCESS(status)) compiled[i] = std::move(pattern);
        }
        return compiled;
    }();
    return rules;
}

}  // namespace

std::string SecretRedactor::redact(std::string_view text) {
    if (text.empty()) return {};
    icu::UnicodeString current = icutext::fromUtf8(text);
    bool changed = false;
    const CompiledRules& rules = compiledRules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i]) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString output;
        bool matched = false;
        {
            std::unique_ptr<icu::RegexMatcher> matcher(rules[i]->matcher(current, status));
            if (U_SUCCESS(status)) {
                icutext::fitBacktrackLimit(*matcher, current.length());
                const icu::UnicodeString replacement(kRules[i].replacement);
                while (matcher->find(status) && U_SUCCESS(status)) {
                    matched = true;
                    matcher->appendReplacement(output, replacement, status);
                }
                matcher->appendTail(output);
            }
        }
        // With the backtrack limit fitted to the text, the engine gives up only when memory
        // runs out. What it did not look at may hold a secret, so none of the text goes out.
        if (U_FAILURE(status)) return "[REDACTED]";
        if (matched) {
            current = std::move(output);
            changed = true;
        }
    }
    return changed ? icutext::toUtf8(current) : std::string(text);
}

}  // namespace velory
