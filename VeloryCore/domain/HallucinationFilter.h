// HallucinationFilter: removes the stock phrases Whisper-type recognizers invent when a
// recording ends in silence or holds little speech (a video's closing thanks in Japanese or
// English, a subtitle credit) from the start and end of a raw transcript.
//
// Stateless; filter() may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace velory {

class HallucinationFilter {
public:
    HallucinationFilter() = delete;

    // The transcript trimmed, with listed phrases removed from either end until none is left
    // there. A lone "Thank you." / "Thank you" is dropped unless `language` is "" (detected)
    // or exactly "en". Phrases match case-sensitively under canonical equivalence; a phrase
    // inside the text stays. The result may be empty and never has white space at its ends.
    static std::string filter(std::string_view text, std::string_view language);
};

}  // namespace velory
