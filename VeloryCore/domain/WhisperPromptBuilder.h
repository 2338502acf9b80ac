// WhisperPromptBuilder: turns a base prompt and the user's vocabulary into the initial
// prompt of a Whisper request, within the prompt's token budget. Whisper drops what does
// not fit from the front of an over-long prompt, so terms are left out here instead, and
// the base prompt (the style sample) always survives. Static rules only; every function is
// pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velory {

class WhisperPromptBuilder {
public:
    WhisperPromptBuilder() = delete;

    // The most tokens a Whisper prompt may hold.
    static constexpr int tokenBudget = 224;

    // Base prompt + joiner + terms joined by the language's separator + terminator. Terms
    // are trimmed, empty ones dropped, case-insensitive repeats dropped (first spelling
    // wins), then taken in order while they fit; the first term that does not fit ends the
    // list. Without any term taken the base prompt comes back unchanged. `language` "ja"
    // and "zh" use ideographic punctuation; every other language, "" included, uses ASCII.
    static std::string build(std::string_view basePrompt, const std::vector<std::string>& terms,
                             std::string_view language);

    // The token estimate rounded up: 0.4 per ASCII scalar, 2.0 per other Unicode scalar.
    static int estimatedTokens(std::string_view text);
};

}  // namespace velory
