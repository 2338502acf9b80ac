#include "VeloryCore/correction/ChatCorrectionProvider.h"

#include "VeloryCore/correction/CorrectionReply.h"
#include "VeloryCore/transcription/RepetitionFilter.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include <algorithm>

namespace velory {

TextCorrection ChatCorrectionProvider::correct(std::string_view text, CorrectionMode mode,
                                               std::string_view customPrompt,
                                               const std::optional<std::string>& outputLanguage,
                                               std::span<const GlossaryEntry> glossary, std::stop_token stop) {
    if (CorrectionReply::isBlank(text)) return {std::string(text), CorrectionOutcome::blankInput};
    checkConfigured();
    const std::optional<std::string_view> language =
        outputLanguage ? std::optional<std::string_view>(*outputLanguage) : std::nullopt;
    const std::string system = mode.systemPrompt(customPrompt, language, glossary);
    const std::string user = CorrectionReply::userPrompt(text);
    const std::size_t limit = CorrectionReply::replyLimit(text);
    const int maxTokens = static_cast<int>(std::min<std::size_t>(limit, maxRequestTokens));

    const std::string reply = withRetry(
        1, retryDelay, false, [&] { return client_.sendOnce(system, user, maxTokens, stop); }, stop,
        client_.session()->clock());

    TextCorrection result = CorrectionReply::judge(text, reply);
    if (result.isCorrected()) result.text = RepetitionFilter::filter(result.text);
    return result;
}

}  // namespace velory
