// ctest-qt-platform: offscreen
// The setup window's decisions as plain values: the steps each mode walks through, the
// enabling of next and done, the navigation bar, the step index under a mode change, when
// the trust polling goes on, and the model page's hint rows.
#include "velory/setup/SetupFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velory::app {
namespace {

using enum SetupStep;

// The key step is the sole difference between the lists, so the model page has index 4 in proxy
// and cloud mode but index 3 in local mode. Other tests count their presses by these numbers.
TEST(SetupFlow, StepsPerMode) {
    struct Case {
        TranscriptionMode mode;
        std::vector<SetupStep> steps;
    };
    const std::vector<Case> cases{
        // Proxy mode has the key step for its service key: without it setup could not finish.
        {TranscriptionMode::proxy, {welcome, microphone, accessibility, apiKey, modelDownload}},
        {TranscriptionMode::cloud, {welcome, microphone, accessibility, apiKey, modelDownload}},
        {TranscriptionMode::local, {welcome, microphone, accessibility, modelDownload}},
    };
    for (const Case& c : cases) EXPECT_EQ(SetupFlow::steps(c.mode), c.steps) << c.mode.rawValue();
}

// A step looks at its own fact: the microphone grant does not open the accessibility step, nor the
// other way round. The model page lets the user proceed with no facts at all, since the done
// button has a condition of its own, tested further down.
TEST(SetupFlow, CanProceedByStepAndFacts) {
    struct Case {
        SetupStep step;
        SetupFacts facts;
        bool expected;
    };
    const SetupFacts none{};
    SetupFacts mic;
    mic.micPermissionGranted = true;
    SetupFacts trusted;
    trusted.accessibilityGranted = true;
    SetupFacts key;
    key.modeKeyStored = true;
    // The values follow the order of the struct's fields: mode, microphone, accessibility, key,
    // and last the fact that decides whether done is enabled.
    SetupFacts all{TranscriptionMode::cloud, true, true, true, true};
    const std::vector<Case> cases{
        {welcome, none, true},        {microphone, none, false},  {microphone, mic, true},
        {microphone, trusted, false}, {accessibility, none, false}, {accessibility, mic, false},
        {accessibility, trusted, true}, {apiKey, none, false},     {apiKey, all, true},
        {apiKey, key, true},          {modelDownload, none, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetupFlow::canProceed(c.step, c.facts), c.expected) << static_cast<int>(c.step);
}

TEST(SetupFlow, NavigationBarAlongEachModesSteps) {
    struct Expected {
        bool back;
        SetupNavigation::Trailing trailing;
        std::string key;
    };
    using T = SetupNavigation::Trailing;
    for (TranscriptionMode mode : TranscriptionMode::allCases) {
        SetupFlow flow;
        const SetupFacts facts{mode, true, true, true, true};
        const std::size_t count = SetupFlow::steps(mode).size();
        for (std::size_t index = 0; index < count; ++index) {
            // With five steps, index 0 gives start, 1 to 3 give next and 4 gives done. With the
            // four steps of local mode, done comes at index 3. Back is missing at index 0 alone.
            const Expected expected = index == 0           ? Expected{false, T::start, "setup.start"}
                                      : index + 1 < count ? Expected{true, T::next, "setup.next"}
                                                          : Expected{true, T::done, "setup.done"};
            const SetupNavigation bar = flow.navigation(facts);
            EXPECT_EQ(bar.showsBack, expected.back) << mode.rawValue() << " step " << index;
            EXPECT_EQ(bar.trailing, expected.trailing) << mode.rawValue() << " step " << index;
            EXPECT_EQ(std::string(bar.trailingKey), expected.key) << mode.rawValue() << " step " << index;
            EXPECT_TRUE(bar.trailingEnabled);
            // Runs once more than there are steps to move to, so the last call presses next on the
            // last step and has to leave the index there.
            flow.goToNextStep(mode);
        }
        EXPECT_EQ(flow.currentStep(mode), static_cast<int>(count) - 1) << "next stops at the last step";
        // Two presses more than the list has steps, which is enough to run into the lower end.
        for (std::size_t i = 0; i < count + 2; ++i) flow.goToPreviousStep();
        EXPECT_EQ(flow.rawStep(), 0) << "back stops at the first step";
    }
}

TEST(SetupFlow, TrailingButtonEnabling) {
    struct Case {
        const char* name;
        TranscriptionMode mode;
        int steps;  // next presses from the start
        SetupFacts facts;
        bool enabled;
    };
    // Fields left out of the braces keep their defaults, so {cloud} alone means that nothing is
    // granted or stored. Three presses reach the key step in cloud and proxy mode but the model
    // page in local mode, where the last field then decides.
    const std::vector<Case> cases{
        {"start is always enabled", TranscriptionMode::cloud, 0, {TranscriptionMode::cloud}, true},
        {"microphone refused", TranscriptionMode::cloud, 1, {TranscriptionMode::cloud}, false},
        {"untrusted", TranscriptionMode::local, 2, {TranscriptionMode::local, true, false}, false},
        {"no Groq key", TranscriptionMode::cloud, 3, {TranscriptionMode::cloud, true, true, false}, false},
        {"Groq key stored", TranscriptionMode::cloud, 3, {TranscriptionMode::cloud, true, true, true}, true},
        {"no service key", TranscriptionMode::proxy, 3, {TranscriptionMode::proxy, true, true, false}, false},
        {"done, proxy without key", TranscriptionMode::proxy, 4, {TranscriptionMode::proxy, true, true, false, false},
         false},
        {"done, proxy configured", TranscriptionMode::proxy, 4, {TranscriptionMode::proxy, true, true, true, true},
         true},
        {"done, cloud without key", TranscriptionMode::cloud, 4, {TranscriptionMode::cloud, true, true, false, false},
         false},
        {"done, local without model", TranscriptionMode::local, 3, {TranscriptionMode::local, true, true, false, false},
         false},
        {"done, local with model", TranscriptionMode::local, 3, {TranscriptionMode::local, true, true, false, true},
         true},
    };
    for (const Case& c : cases) {
        SetupFlow flow;
        for (int i = 0; i < c.steps; ++i) flow.goToNextStep(c.mode);
        EXPECT_EQ(flow.navigation(c.facts).trailingEnabled, c.enabled) << c.name;
    }
}

TEST(SetupFlow, AShorterListShowsItsLastStepAndPollingFollowsTheStep) {
    SetupFlow flow;
    // Four presses take the index from 0 to 4, the last step of cloud mode.
    for (int i = 0; i < 4; ++i) flow.goToNextStep(TranscriptionMode::cloud);
    EXPECT_EQ(flow.step(TranscriptionMode::cloud), modelDownload);
    // Local mode has four steps: index 4 is past its end.
    EXPECT_EQ(flow.currentStep(TranscriptionMode::local), 3);
    // Reading with a shorter list shows its last step but leaves the stored index at 4.
    EXPECT_EQ(flow.step(TranscriptionMode::local), modelDownload);
    EXPECT_FALSE(flow.keepsPolling(false, TranscriptionMode::local)) << "an index outside the list ends polling";
    // Stores the limited index, 3. Without this, the next press on back would go from 4 to 3 and
    // the same page would stay on screen; with it, the press goes from 3 to 2, the accessibility
    // step.
    flow.clamp(TranscriptionMode::local);
    EXPECT_EQ(flow.rawStep(), 3);
    flow.goToPreviousStep();
    EXPECT_EQ(flow.step(TranscriptionMode::local), accessibility);
    // Polling goes on while the accessibility step is shown and trust has not been given. The two
    // checks after this one break one of those conditions each.
    EXPECT_TRUE(flow.keepsPolling(false, TranscriptionMode::local));
    EXPECT_FALSE(flow.keepsPolling(true, TranscriptionMode::local)) << "trusted: done";
    flow.goToPreviousStep();
    EXPECT_FALSE(flow.keepsPolling(false, TranscriptionMode::local)) << "left the step";
}

TEST(SetupFlow, HintRowsAndModeHints) {
    using Rows = std::vector<SetupHintRow>;
    const SetupHintRow models{"cpu", "setup.hint_model_settings"};
    const SetupHintRow assets{"globe", "setup.hint_language_assets"};
    const SetupHintRow ai{"sparkles", "setup.hint_apple_intelligence"};
    // The model row is there in all three cases; the first flag adds the language assets row and
    // the second the last row, in this order.
    EXPECT_EQ(SetupFlow::hintRows(false, false), Rows{models});
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(SetupFlow::hintRows(true, false), (Rows{models, assets}));
    EXPECT_EQ(SetupFlow::hintRows(true, true), (Rows{models, assets, ai}));
    EXPECT_EQ(std::string(SetupFlow::modeHintKey(TranscriptionMode::proxy)), "setup.mode_proxy_hint");
    EXPECT_EQ(std::string(SetupFlow::modeHintKey(TranscriptionMode::cloud)), "setup.mode_cloud_hint");
    EXPECT_EQ(std::string(SetupFlow::modeHintKey(TranscriptionMode::local)), "setup.mode_local_hint");
}

}  // namespace
}  // namespace velory::app
