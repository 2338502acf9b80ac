// MeetingSegment: one transcribed piece of a session, one row of "meeting_segments". A plain
// value, fixed once made; only the corrected text is later changed, in the database alone.
// The session must be stored before its segments (the segment references it).
#pragma once

#include "VeloryCore/support/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct MeetingSegment {
    static constexpr std::string_view tableName = "meeting_segments";
    static constexpr std::array<std::string_view, 11> columns{
        "id",   "sessionID",    "sequenceIndex",  "startOffset",         "endOffset",    "speakerLabel",
        "text", "languageCode", "translatedText", "translationLanguage", "correctedText"};

    Uuid id;
    Uuid sessionID;
    std::int64_t sequenceIndex = 0;  // position within the session; segments list in this order
    double startOffset = 0;          // seconds from the start of the session
    double endOffset = 0;
    std::string speakerLabel;
    std::string text;
    std::string languageCode;
    std::optional<std::string> translatedText;
    std::optional<std::string> translationLanguage;
    std::optional<std::string> correctedText;

    bool operator==(const MeetingSegment&) const = default;
};

}  // namespace velory
