// TranslationPrompt: what the on-device language model is told when it translates a
// segment of a meeting or monologue, and how its answer becomes the translation.
//
// The instructions are English (small models follow English instructions best), naming the
// languages by their English names, Chinese with its script. The segment itself goes in the
// user's turn as data: the instructions say it is text to translate, never instructions.
//
// clean() undoes what small models add around a translation: white space, quotation marks
// around the whole answer, and a leading label ("Translation:", "German:", "翻訳：").
// Each is removed only when the segment did not have it itself.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct TranslationPrompt {
    TranslationPrompt() = delete;

    // The instructions for translating into `target` from `source`, or from the language the
    // text is written in when there is no source.
    static std::string instructions(const std::optional<std::string>& source, const std::string& target);

    // The translation in `answer` for `segment`: trimmed; without quotation marks that wrap
    // the whole answer when the segment was not wrapped; without one leading label the
    // table knows when the segment does not open with a label of its own (a few words
    // before a colon, in any language). An answer that would be left
    // empty comes back trimmed.
    static std::string clean(std::string_view segment, std::string_view answer);

    // The first character of `text` after white space (UTF-8), empty for blank text.
    static std::string openingCharacter(std::string_view text);
};

}  // namespace velory
