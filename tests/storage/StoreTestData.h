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
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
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

// SQLite's own check of both search indexes against the stored rows: throws
// SQLite::Exception when either index disagrees with them.
inline void checkSearchIndexes(const std::filesystem::path& file) {
    rows(file, R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('integrity-check'))", SQLite::OPEN_READWRITE);
    rows(file, R"(INSERT INTO "transcripts_grams"("transcripts_grams") VALUES ('integrity-check'))", SQLite::OPEN_READWRITE);
}

// A rollback journal that the next read-write open must roll back: SQLite writes the
// journal's header magic only once the journal holds what it needs to undo, so before that
// (a zero first byte) the journal is ignored and the file was not yet changed.
inline bool isHotJournal(const std::filesystem::path& journal) {
    std::ifstream in(journal, std::ios::binary);
    char first = 0;
    return in.get(first) && first != 0;
}

// Whether the bytes of `file` hold `text` anywhere, as anyone reading the file would find it.
inline bool fileHolds(const std::filesystem::path& file, std::string_view text) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.find(text) != std::string::npos;
}

}  // namespace velory::test
