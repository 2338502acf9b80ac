// RepetitionFilter: collapses a loop a recognizer or a language model fell into — the same
// short unit (2 to 40 code points, line breaks included, a CR LF pair counting as one) five
// or more times back to back — into one copy of the unit. A unit made only of numeric
// characters is left alone, so "1111111111" or "1212121212" survive. Everything else is
// copied as it is, untrimmed.
//
// Stateless; the expression is compiled once per process and shared read-only, so filter()
// may run on any thread concurrently.
#pragma once

#include <string>
#include <string_view>

namespace velory {

class RepetitionFilter {
public:
    RepetitionFilter() = delete;

    // The unit of the expression is the shortest that repeats at a position ("hahahahaha"
    // -> "ha"; ten "a" -> "aa"). Text without a run comes back byte for byte; text with a
    // run comes back as valid UTF-8 (malformed sequences become U+FFFD).
    static std::string filter(std::string_view text);
};

}  // namespace velory
