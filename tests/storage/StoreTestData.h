// Helpers shared by the storage tests: records with every field set, instants at a given
// UTC time, and a second, plain connection for looking at the file as SQLite holds it.
#pragma once

#include "VeloryCore/storage/DictionaryEntry.h"
#include "VeloryCore/storage/MeetingSegment.h"
#include "VeloryCore/storage/MeetingSession.h"
#include "VeloryCore/storage/TranscriptRecord.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velory::test {

// 2025-03-01 00:00:00 UTC plus `offset`.
inline Instant utc(std::chrono::milliseconds offset = {}) {
    using namespace std::chrono;
    return Instant{sys_days{year{2025} / March / 1}} + offset;
}

inline TranscriptRecord transcript(std::string text, Instant timestamp = utc()) {
    return {Uuid::random(), timestamp, std::move(text), 2.5, "Terminal", "en"};
}

inline MeetingSession session(std::string sourceType = "meeting", Instant startedAt = utc()) {
    return {Uuid::random(), startedAt, startedAt + std::chrono::minutes{30}, "Weekly sync", 1800.0, 2,
            std::move(sourceType)};
}

inline MeetingSegment segment(const MeetingSession& owner, std::int64_t sequenceIndex, std::string text) {
    return {Uuid::random(), owner.id, sequenceIndex, 1.0 * sequenceIndex, 1.0 * sequenceIndex + 0.75,
            "You", std::move(text), "en", std::nullopt, std::nullopt, std::nullopt};
}

inline DictionaryEntry dictionaryEntry(std::string from, std::string to, bool enabled, Instant createdAt = utc()) {
    return {Uuid::random(), std::move(from), std::move(to), enabled, std::nullopt, createdAt};
}

// Each row of a query as its columns' text (NULL as "NULL"), joined by '|'. Read-only by
// default; a file a killed process left with a hot journal needs SQLite::OPEN_READWRITE,
// as only a read-write connection may roll the journal back.
inline std::vector<std::string> rows(const std::filesystem::path& file, const std::string& sql,
                                     int openFlags = SQLite::OPEN_READONLY) {
    SQLite::Database db(file.string(), openFlags);
    SQLite::Statement statement(db, sql);
    std::vector<std::string> result;
    while (statement.executeStep()) {
        std::string row;
        for (int i = 0; i < statement.getColumnCount(); ++i) {
            const SQLite::Column column = statement.getColumn(i);
            row += (i ? "|" : "") + (column.isNull() ? std::string("NULL") : column.getString());
        }
        result.push_back(row);
    }
    return result;
}

}  // namespace velory::test
