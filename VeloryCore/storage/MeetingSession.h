// MeetingSession: one stored meeting or monologue, one row of "meeting_sessions". A plain
// value; `id` and `startedAt` stay fixed, the other fields may be changed and saved again.
// The duration and segment count are whatever the caller sets; the store never derives them.
#pragma once

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/support/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct MeetingSession {
    static constexpr std::string_view tableName = "meeting_sessions";
    static constexpr std::array<std::string_view, 7> columns{"id",           "startedAt",   "endedAt",   "title",
                                                             "durationSeconds", "segmentCount", "sourceType"};
    // The window that made the session; each history tab lists one of them.
    static constexpr std::string_view sourceTypeMeeting = "meeting";
    static constexpr std::string_view sourceTypeMonologue = "monologue";

    Uuid id;
    Instant startedAt;
    std::optional<Instant> endedAt;
    std::optional<std::string> title;
    double durationSeconds = 0;
    std::int64_t segmentCount = 0;
    std::string sourceType;

    bool operator==(const MeetingSession&) const = default;
};

}  // namespace velory

template <>
struct std::hash<velory::MeetingSession> {
    std::size_t operator()(const velory::MeetingSession& session) const noexcept;
};
