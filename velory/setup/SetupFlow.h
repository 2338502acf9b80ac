// SetupFlow: the decisions of the first-run setup window as plain values: the steps each
// transcription mode walks through, where the step index may go, which navigation buttons
// show and whether they are enabled, when the trust polling keeps going, and which hint rows
// the model page shows. SetupView holds one and asks it; nothing here touches a widget.
//
// Every mode ends unconfigured only by choice: proxy mode walks through the key step as well,
// for its service key, and done needs the mode's credential (or, in local mode, the model),
// since setup comes back at each launch until the mode is usable.
#pragma once

#include "velory/app/TranscriptionMode.h"

#include <string_view>
#include <vector>

namespace velory::app {

enum class SetupStep { welcome, microphone, accessibility, apiKey, modelDownload };

// What the enabling rules look at, read from the view and AppState at the moment of asking.
struct SetupFacts {
    TranscriptionMode mode = TranscriptionMode::proxy;
    bool micPermissionGranted = false;
    bool accessibilityGranted = false;
    bool modeKeyStored = false;  // the key the mode's key step saves: Groq in cloud, service in proxy
    bool isConfigured = false;   // AppState::isConfigured
};

// The navigation bar for one state.
struct SetupNavigation {
    enum class Trailing { start, next, done };
    bool showsBack = false;
    Trailing trailing = Trailing::start;
    std::string_view trailingKey = "setup.start";  // a literal: data() ends in NUL
    bool trailingEnabled = true;

    bool operator==(const SetupNavigation&) const = default;
};

// One row of the model page's hint box: its symbol and text key.
struct SetupHintRow {
    std::string_view symbol;   // literals: data() ends in NUL
    std::string_view textKey;
    bool operator==(const SetupHintRow&) const = default;
};

class SetupFlow {
public:
    static std::vector<SetupStep> steps(TranscriptionMode mode);
    static bool canProceed(SetupStep step, const SetupFacts& facts);
    static bool canFinish(const SetupFacts& facts) { return facts.isConfigured; }
    // Row 1 always; the language-assets row with a translation engine, the on-device model
    // row with an on-device language model.
    static std::vector<SetupHintRow> hintRows(bool translationAvailable, bool onDeviceLanguageModel);
    static const char* modeHintKey(TranscriptionMode mode);

    // The index as last set, which a mode change elsewhere may have left past the list.
    int rawStep() const { return currentStep_; }
    // The index within the mode's list: past its end, the last step.
    int currentStep(TranscriptionMode mode) const;
    SetupStep step(TranscriptionMode mode) const;
    // Brings a stale index back into the list.
    void clamp(TranscriptionMode mode) { currentStep_ = currentStep(mode); }

    void goToNextStep(TranscriptionMode mode);
    void goToPreviousStep();

    SetupNavigation navigation(const SetupFacts& facts) const;
    // After a poll found the trust `trusted`: whether polling goes on, which it does only
    // while untrusted and still on the accessibility step.
    bool keepsPolling(bool trusted, TranscriptionMode mode) const;

private:
    int currentStep_ = 0;
};

}  // namespace velory::app
