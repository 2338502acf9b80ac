// Shared set-up of the history window's tests: an AppState over simulated services with a
// real transcript database, the display locale and time zone fixed to Tokyo, and a fixture
// builder that fills the store: transcripts on three local days around midnight, sessions
// of both kinds with the segments the copy rules are checked on, and many meetings.
#pragma once

#include "velory/app/AppState.h"
#include "velory/history/HistoryText.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "tests/app/AppStateTesting.h"
#include "tests/app/EventLoopWaiting.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velory::app::test {

// Tokyo's local time as an instant: y-m-d h:m (no daylight saving there).
inline Instant tokyo(int year, unsigned month, unsigned day, int hour, int minute) {
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return time_point_cast<milliseconds>(date + hours{hour} + minutes{minute}) - hours{9};
}

inline TranscriptRecord transcriptAt(Instant when, std::string text, std::optional<std::string> sourceApp) {
    TranscriptRecord record;
    record.id = Uuid::random();
    record.timestamp = when;
    record.text = std::move(text);
    record.durationSeconds = 4.25;
    record.sourceApp = std::move(sourceApp);
    record.languageCode = "en";
    return record;
}

inline MeetingSession sessionAt(Instant when, std::optional<std::string> title, std::string_view kind,
                                std::int64_t segments = 0) {
    MeetingSession session;
    session.id = Uuid::random();
    session.startedAt = when;
    session.endedAt = when + std::chrono::minutes{62};
    session.title = std::move(title);
    session.durationSeconds = 3725;
    session.segmentCount = segments;
    session.sourceType = std::string(kind);
    return session;
}

inline MeetingSegment segmentOf(const MeetingSession& session, std::int64_t index, double start, std::string speaker,
                                std::string text) {
    MeetingSegment segment;
    segment.id = Uuid::random();
    segment.sessionID = session.id;
    segment.sequenceIndex = index;
    segment.startOffset = start;
    segment.endOffset = start + 1;
    segment.speakerLabel = std::move(speaker);
    segment.text = std::move(text);
    segment.languageCode = "en";
    return segment;
}

// What the fixture put in the store.
struct HistoryFixture {
    std::vector<TranscriptRecord> transcripts;  // newest first
    MeetingSession meeting;                     // three segments, one corrected, one translated
    MeetingSession untitledMeeting;             // no title, no segments
    MeetingSession emptyTitledMeeting;          // title "", one segment
    MeetingSession monologue;
};

inline HistoryFixture fillHistory(TranscriptStore& store, int extraMeetings = 0) {
    HistoryFixture fixture;
    // Three local days, two of the transcripts a minute on each side of midnight.
    fixture.transcripts = {
        transcriptAt(tokyo(2026, 12, 16, 9, 30), "morning notes about the launch", "Mail"),
        transcriptAt(tokyo(2026, 12, 16, 0, 1), "just after midnight", "Editor"),
        transcriptAt(tokyo(2026, 12, 15, 23, 59), "just before midnight", std::nullopt),
        transcriptAt(tokyo(2026, 12, 15, 8, 0), "breakfast plans", "Chat"),
        transcriptAt(tokyo(2026, 12, 14, 18, 45), "the oldest dictation", "Mail"),
    };
    for (auto it = fixture.transcripts.rbegin(); it != fixture.transcripts.rend(); ++it) store.save(*it).get();

    fixture.meeting = sessionAt(tokyo(2026, 12, 16, 10, 0), std::string("Weekly sync"), MeetingSession::sourceTypeMeeting, 3);
    std::vector<MeetingSegment> segments{segmentOf(fixture.meeting, 0, 5.2, "You", "a"),
                                         segmentOf(fixture.meeting, 1, 65.8, "Remote", "b"),
                                         segmentOf(fixture.meeting, 2, 3725, "Speaker 1", "c")};
    segments[0].correctedText = "A, corrected";
    segments[1].translatedText = "b translated";
    segments[1].translationLanguage = "ja";
    store.saveSession(fixture.meeting, segments).get();

    fixture.untitledMeeting = sessionAt(tokyo(2026, 12, 15, 10, 0), std::nullopt, MeetingSession::sourceTypeMeeting);
    store.saveSession(fixture.untitledMeeting).get();
    fixture.emptyTitledMeeting = sessionAt(tokyo(2026, 12, 14, 10, 0), std::string(), MeetingSession::sourceTypeMeeting, 1);
    store.saveSession(fixture.emptyTitledMeeting,
                      {segmentOf(fixture.emptyTitledMeeting, 0, 1, "Speaker 2", "budget review with Weekly numbers")})
        .get();
    fixture.monologue = sessionAt(tokyo(2026, 12, 16, 11, 0), std::string("Thinking aloud"),
                                  MeetingSession::sourceTypeMonologue, 1);
    store.saveSession(fixture.monologue, {segmentOf(fixture.monologue, 0, 0, "You", "a monologue about budget")}).get();
    for (int i = 0; i < extraMeetings; ++i) {
        store.saveSession(sessionAt(tokyo(2026, 11, 1, 0, 0) + std::chrono::hours{i}, "Meeting " + std::to_string(i),
                                    MeetingSession::sourceTypeMeeting))
            .get();
    }
    return fixture;
}

}  // namespace velory::app::test
