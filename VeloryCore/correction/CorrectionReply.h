// CorrectionReply: the rules every correction provider applies around its model: the user
// prompt that frames the transcript, the length a reply may reach, and the judgement of a
// reply (trimmed; empty or over-long replies give the input back).
//
// Static rules without state; any thread.
#pragma once

#include "VeloryCore/correction/TextCorrection.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velory {

class CorrectionReply {
public:
    CorrectionReply() = delete;

    // Opens every user prompt; the transcript follows it as given.
    static constexpr std::string_view userPromptPreamble =
        "Apply the instructions to the transcript below and return ONLY the resulting text \u2014 never an "
        "answer, reply, or commentary.\n\nTranscript:\n";

    static std::string userPrompt(std::string_view text);

    // Whether the text holds nothing but white space and line breaks.
    static bool isBlank(std::string_view text);

    // The most user-perceived characters (extended grapheme clusters) a reply may have:
    // four per character of the trimmed input, plus 200. Replies grow with bullets or
    // punctuation, but a reply far longer than that is the model talking, not correcting.
    static std::size_t replyLimit(std::string_view text);

    // The reply, trimmed, when it is usable; the input as given otherwise.
    static TextCorrection judge(std::string_view input, std::string_view reply);
};

}  // namespace velory
