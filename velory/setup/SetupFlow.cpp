/*
 * Works out where the setup walk stands and what its navigation bar offers. One step index is kept
 * between calls; the list it points into is rebuilt from the mode passed in, so a change of mode
 * can leave the index past the end. currentStep() clamps it for reading, and step(),
 * goToNextStep() and navigation() go through that, while keepsPolling() tests the stored index
 * itself.
 */
#include "velory/setup/SetupFlow.h"

#include <algorithm>

namespace velory::app {

std::vector<SetupStep> SetupFlow::steps(TranscriptionMode mode) {
    using enum SetupStep;
    if (mode == TranscriptionMode::local) return {welcome, microphone, accessibility, modelDownload};
    // Proxy mode needs its service key as cloud mode needs the Groq key: without the step a
    // proxy setup could only be finished unusable.
    return {welcome, microphone, accessibility, apiKey, modelDownload};
}

bool SetupFlow::canProceed(SetupStep step, const SetupFacts& facts) {
    switch (step) {
    case SetupStep::welcome: return true;
    case SetupStep::microphone: return facts.micPermissionGranted;
    case SetupStep::accessibility: return facts.accessibilityGranted;
    case SetupStep::apiKey: return facts.modeKeyStored;
    // The model step ends both lists, so navigation() asks canFinish() there instead.
    case SetupStep::modelDownload: return true;
    }
    // Reached only by a value outside the enumeration, which is held back.
    return false;
}

std::vector<SetupHintRow> SetupFlow::hintRows(bool translationAvailable, bool onDeviceLanguageModel) {
    std::vector<SetupHintRow> rows{{"cpu", "setup.hint_model_settings"}};
    if (translationAvailable) rows.push_back({"globe", "setup.hint_language_assets"});
    if (onDeviceLanguageModel) rows.push_back({"sparkles", "setup.hint_apple_intelligence"});
    return rows;
}

const char* SetupFlow::modeHintKey(TranscriptionMode mode) {
    switch (mode) {
    case TranscriptionMode::proxy: return "setup.mode_proxy_hint";
    case TranscriptionMode::cloud: return "setup.mode_cloud_hint";
    case TranscriptionMode::local: break;
    }
    return "setup.mode_local_hint";
}

int SetupFlow::currentStep(TranscriptionMode mode) const {
    const int last = static_cast<int>(steps(mode).size()) - 1;
    // Index 4, the last of cloud mode's five steps, reads as 3 among local mode's four: the model
    // step again. The stored index is left alone.
    return std::clamp(currentStep_, 0, last);
}

SetupStep SetupFlow::step(TranscriptionMode mode) const {
    return steps(mode)[static_cast<std::size_t>(currentStep(mode))];
}

void SetupFlow::goToNextStep(TranscriptionMode mode) {
    const int last = static_cast<int>(steps(mode).size()) - 1;
    // Counts from the clamped index, so calling it on the last step stays there.
    currentStep_ = std::min(currentStep(mode) + 1, last);
}

void SetupFlow::goToPreviousStep() { currentStep_ = std::max(currentStep_ - 1, 0); }

SetupNavigation SetupFlow::navigation(const SetupFacts& facts) const {
    const int index = currentStep(facts.mode);
    const int last = static_cast<int>(steps(facts.mode).size()) - 1;
    SetupNavigation bar;
    bar.showsBack = index > 0;
    if (index == 0) {
        bar.trailing = SetupNavigation::Trailing::start;
        bar.trailingKey = "setup.start";
        bar.trailingEnabled = true;
    } else if (index < last) {
        bar.trailing = SetupNavigation::Trailing::next;
        bar.trailingKey = "setup.next";
        bar.trailingEnabled = canProceed(step(facts.mode), facts);
    } else {
        bar.trailing = SetupNavigation::Trailing::done;
        bar.trailingKey = "setup.done";
        bar.trailingEnabled = canFinish(facts);
    }
    return bar;
}

bool SetupFlow::keepsPolling(bool trusted, TranscriptionMode mode) const {
    if (trusted) return false;
    const auto list = steps(mode);
    // An index past the list ends the polling rather than being read as the last step.
    if (currentStep_ < 0 || currentStep_ >= static_cast<int>(list.size())) return false;
    return list[static_cast<std::size_t>(currentStep_)] == SetupStep::accessibility;
}

}  // namespace velory::app
