// DatabaseMigrations: the eight named steps that create and extend the schema of the
// transcript database, applied in order and recorded in "schema_migrations". Each step runs
// in its own transaction with foreign-key enforcement off and SQLite's foreign-key check
// before commit, so a failing step leaves the file as the previous step left it. Called on
// the store's worker thread (or any thread that owns the connection alone).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace velory {

class DatabaseMigrations {
public:
    static constexpr std::string_view appliedTable = "schema_migrations";
    static constexpr std::array<std::string_view, 8> identifiers{
        "v1_createTranscripts",     "v2_createUsageStats",     "v3_createMeetingTables",
        "v4_addSegmentTranslation", "v5_addSegmentCorrection", "v6_createUserDictionary",
        "v7_createTranscriptSearchIndex", "v8_createTranscriptGramIndex"};

    // The seventh step's trigram index of the transcripts' text: external content on
    // "transcripts" by rowid, kept in step by the triggers below. deleteAll drops the
    // row-by-row delete trigger for its one statement and clears the index in one step.
    static constexpr const char* transcriptSearchTable = "transcripts_search";
    static constexpr const char* createTranscriptSearchDeleteTrigger =
        R"(CREATE TRIGGER "transcripts_search_after_delete" AFTER DELETE ON "transcripts" BEGIN )"
        R"(INSERT INTO "transcripts_search"("transcripts_search", rowid, "text") VALUES ('delete', old.rowid, old."text"); END)";
    static constexpr const char* dropTranscriptSearchDeleteTrigger =
        R"(DROP TRIGGER "transcripts_search_after_delete")";

    // The eighth step's index of one- and two-character queries, which trigrams cannot
    // serve: contentless, rows only (no positions), one token per character and per pair of
    // neighbouring characters of the text, ASCII letters folded as LIKE folds them. So a
    // query of one or two characters other than U+001F is one token, and the rows holding it
    // are exactly the rows LIKE matches.
    static constexpr const char* transcriptGramTable = "transcripts_grams";
    static constexpr char gramSeparator = '\x1f';
    // The SQL expression of the tokens of `text` (an SQL expression), separated by U+001F.
    static std::string gramsOf(std::string_view text);
    static std::string createTranscriptGramDeleteTrigger();
    static constexpr const char* dropTranscriptGramDeleteTrigger = R"(DROP TRIGGER "transcripts_grams_after_delete")";

    // Applies the steps not yet recorded. Throws the error of the first failing statement
    // (SQLite::Exception); steps committed before it stay applied.
    static void apply(SQLite::Database& database);
};

}  // namespace velory
