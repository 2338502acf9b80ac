// TranscriptRecord: one dictation as it was pasted, one row of "transcripts". A plain value,
// fixed once made; the application core makes one after every dictation (with a new
// identifier and the current time) and the store saves it.
#pragma once

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/support/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct TranscriptRecord {
    static constexpr std::string_view tableName = "transcripts";
    // Column names, one per field in field order.
    static constexpr std::array<std::string_view, 6> columns{"id",   "timestamp",       "text",
                                                             "durationSeconds", "sourceApp", "languageCode"};

    Uuid id;
    Instant timestamp;  // when the dictation was completed
    std::string text;   // the final text, after filtering and correction
    double durationSeconds = 0;
    std::optional<std::string> sourceApp;  // the application the text went to, if any
    std::string languageCode;

    bool operator==(const TranscriptRecord&) const = default;
};

}  // namespace velory
