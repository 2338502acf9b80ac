// TextCorrectionProvider: the contract of every AI correction engine (a cloud chat model,
// the proxy service's chat endpoint, the on-device language model). It rewrites one text
// with the user's correction settings.
//
// Implementations are immutable after construction: any number of correct() calls may run
// at the same time on one provider, from any thread (batch correction runs several).
#pragma once

#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/correction/TextCorrection.h"

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace velory {

class TextCorrectionProvider {
public:
    virtual ~TextCorrectionProvider() = default;

    // Corrects `text` in `mode`. `customPrompt` counts only for the custom mode;
    // `outputLanguage` is the two-letter code the result must be written in, or none to keep
    // the text's own language; the glossary goes into the model's instructions (nothing is
    // replaced here). A text of white space only comes back as given without a request.
    // Blocks; throws the engine's errors (GroqAPIError, NetworkError,
    // TruncatedCompletionError, LanguageModelError...) and CancellationError when `stop` is
    // requested.
    virtual TextCorrection correct(std::string_view text, CorrectionMode mode, std::string_view customPrompt,
                                   const std::optional<std::string>& outputLanguage,
                                   std::span<const GlossaryEntry> glossary, std::stop_token stop = {}) = 0;
};

}  // namespace velory
