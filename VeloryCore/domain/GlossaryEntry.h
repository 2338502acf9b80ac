// GlossaryEntry: one preferred spelling of the user's dictionary: `from` is to be written as
// `to`. apply() makes the replacements of a whole glossary in a finished text; the
// correction prompt also lists the entries so the model writes them itself.
//
// A plain value; apply() is pure and may run on any thread, any number of times at once.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velory {

struct GlossaryEntry {
    std::string from;
    std::string to;

    // Field by field, under canonical equivalence: a precomposed character equals its
    // decomposed form.
    bool operator==(const GlossaryEntry& other) const;

    // The text with every entry's spelling replaced, in one pass over the input text: entries
    // made only of ASCII letters and digits match as whole words, case-insensitively; any
    // other entry matches its exact spelling anywhere (canonically equivalent forms too).
    // Every match starts and ends on a character boundary (extended grapheme cluster) of
    // the text, so no replacement splits a character. Where matches overlap, the one starting first wins, then the earlier entry. A
    // replacement is never matched again. Returns the input byte for byte when nothing
    // matches; otherwise valid UTF-8 (malformed sequences become U+FFFD).
    static std::string apply(std::span<const GlossaryEntry> glossary, std::string_view text);
};

}  // namespace velory
