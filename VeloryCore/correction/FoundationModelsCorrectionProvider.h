// FoundationModelsCorrectionProvider: correction by the desktop's on-device language model,
// without network or keys. Each call is one exchange of its own with the model (the mode's
// system prompt as instructions, the framed transcript as prompt, temperature 0.2, no
// limit on the answer's length); the answer is trimmed and judged like a cloud reply, but
// not passed through the repetition filter.
//
// The application builds one when the user chose on-device correction and the model is
// available, and shares the model backend with it. Immutable; correct() may run on many
// threads at once. The static members ask the backend directly, for the settings page and
// start-up, and may be called from any thread.
#pragma once

#include "VeloryCore/correction/TextCorrectionProvider.h"
#include "VeloryCore/platform/LanguageModelService.h"

#include <memory>
#include <optional>
#include <string_view>

namespace velory {

class FoundationModelsCorrectionProvider final : public TextCorrectionProvider {
public:
    static constexpr double temperature = 0.2;

    explicit FoundationModelsCorrectionProvider(std::shared_ptr<LanguageModelService> model);

    // None when the model is available; otherwise the localization key that explains why
    // not ("correction.ondevice_not_eligible", "correction.ondevice_not_enabled",
    // "correction.ondevice_not_ready", or "correction.ondevice_unavailable").
    static std::optional<std::string_view> unavailabilityReason(const LanguageModelService& model);
    static bool isAvailable(const LanguageModelService& model);
    static bool supportsLocale(const LanguageModelService& model, std::string_view localeIdentifier);
    // Loads the model ahead of the first correction when it is available; never throws.
    static void prewarm(LanguageModelService& model);

    // Throws the model's LanguageModelError unchanged; there is no retry.
    TextCorrection correct(std::string_view text, CorrectionMode mode, std::string_view customPrompt,
                           const std::optional<std::string>& outputLanguage, std::span<const GlossaryEntry> glossary,
                           std::stop_token stop = {}) override;

private:
    std::shared_ptr<LanguageModelService> model_;
};

}  // namespace velory
