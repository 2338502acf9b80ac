#include "VeloryCore/correction/CorrectionReply.h"

#include "VeloryCore/support/IcuText.h"

namespace velory {

std::string_view CorrectionOutcome::rawValue() const {
    switch (value) {
        case corrected: return "corrected";
        case blankInput: return "blankInput";
        case emptyReply: return "emptyReply";
        case overlongReply: return "overlongReply";
    }
    return "corrected";
}

std::optional<CorrectionOutcome> CorrectionOutcome::fromRawValue(std::string_view text) {
    for (const Value candidate : allCases)
        if (CorrectionOutcome(candidate).rawValue() == text) return candidate;
    return std::nullopt;
}

std::string CorrectionReply::userPrompt(std::string_view text) {
    std::string prompt(userPromptPreamble);
    prompt.append(text);
    return prompt;
}

bool CorrectionReply::isBlank(std::string_view text) {
    return icutext::trimmed(icutext::fromUtf8(text)).isEmpty();
}

std::size_t CorrectionReply::replyLimit(std::string_view text) {
    return 4 * icutext::characterCount(icutext::trimmed(icutext::fromUtf8(text))) + 200;
}

TextCorrection CorrectionReply::judge(std::string_view input, std::string_view reply) {
    const icu::UnicodeString trimmedReply = icutext::trimmed(icutext::fromUtf8(reply));
    if (trimmedReply.isEmpty()) return {std::string(input), CorrectionOutcome::emptyReply};
    if (icutext::characterCount(trimmedReply) > replyLimit(input)) return {std::string(input), CorrectionOutcome::overlongReply};
    return {icutext::toUtf8(trimmedReply), CorrectionOutcome::corrected};
}

}  // namespace velory
