// The decisions of the prompt tab as plain values: how long the prompt is in characters the
// user sees, the rough token estimate shown for it and its colour, and how the editor of the
// custom prompt is drawn for the chosen preset. Pure functions; any thread.
#pragma once

#include "VeloryCore/domain/WhisperPromptPreset.h"

#include <string_view>

namespace velory::app {

struct ColorToken;

// From this many characters on the token count is drawn in `danger`: the recogniser's
// prompt window holds about 200 tokens, and four characters make one token on average.
inline constexpr int kPromptWarningCharacters = 804;

// User-perceived characters (extended grapheme clusters) of UTF-8 text: a decomposed
// accented letter or an emoji sequence counts once.
int promptCharacterCount(std::string_view text);

// max(1, characters / 4) in whole numbers.
int estimatedPromptTokens(std::string_view text);

// `inkTertiary` below kPromptWarningCharacters, `danger` from there on.
const ColorToken& promptTokenColor(std::string_view text);

struct PromptEditorState {
    bool enabled = true;
    double opacity = 1.0;
    bool showsPlaceholder = false;

    bool operator==(const PromptEditorState&) const = default;
};

// The editor is for the custom preset only: elsewhere it shows the stored text dimmed and
// locked. The placeholder shows only for the custom preset with an empty prompt.
PromptEditorState promptEditorState(WhisperPromptPreset preset, std::string_view customPrompt);

}  // namespace velory::app
