#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"

#include "VeloryCore/correction/CorrectionReply.h"
#include "VeloryCore/support/Cancellation.h"

#include <cassert>
#include <utility>

namespace velory {

FoundationModelsCorrectionProvider::FoundationModelsCorrectionProvider(std::shared_ptr<LanguageModelService> model)
    : model_(std::move(model)) {
    assert(model_ && "the provider needs a language-model backend");
}

std::optional<std::string_view> FoundationModelsCorrectionProvider::unavailabilityReason(
    const LanguageModelService& model) {
    switch (model.availability()) {
        case LanguageModelAvailability::available: return std::nullopt;
        case LanguageModelAvailability::deviceNotEligible: return "correction.ondevice_not_eligible";
        case LanguageModelAvailability::appleIntelligenceNotEnabled: return "correction.ondevice_not_enabled";
        case LanguageModelAvailability::modelNotReady: return "correction.ondevice_not_ready";
        case LanguageModelAvailability::unavailable: break;
    }
    return "correction.ondevice_unavailable";
}

bool FoundationModelsCorrectionProvider::isAvailable(const LanguageModelService& model) {
    return model.availability() == LanguageModelAvailability::available;
}

bool FoundationModelsCorrectionProvider::supportsLocale(const LanguageModelService& model,
                                                        std::string_view localeIdentifier) {
    return model.supportsLocale(localeIdentifier);
}

void FoundationModelsCorrectionProvider::prewarm(LanguageModelService& model) {
    if (isAvailable(model)) model.prewarm();
}

TextCorrection FoundationModelsCorrectionProvider::correct(std::string_view text, CorrectionMode mode,
                                                           std::string_view customPrompt,
                                                           const std::optional<std::string>& outputLanguage,
                                                           std::span<const GlossaryEntry> glossary,
                                                           std::stop_token stop) {
    if (CorrectionReply::isBlank(text)) return {std::string(text), CorrectionOutcome::blankInput};
    throwIfStopRequested(stop);
    const std::optional<std::string_view> language =
        outputLanguage ? std::optional<std::string_view>(*outputLanguage) : std::nullopt;
    const std::string instructions = mode.systemPrompt(customPrompt, language, glossary);
    const LanguageModelGenerationOptions options{temperature, std::nullopt};
    const std::string answer = model_->respond(instructions, CorrectionReply::userPrompt(text), options, stop);
    return CorrectionReply::judge(text, answer);
}

}  // namespace velory
