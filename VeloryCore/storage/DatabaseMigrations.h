// DatabaseMigrations: the six named steps that create and extend the schema of the
// transcript database, applied in order and recorded in "schema_migrations". Each step runs
// in its own transaction with foreign-key enforcement off and SQLite's foreign-key check
// before commit, so a failing step leaves the file as the previous step left it. Called on
// the store's worker thread (or any thread that owns the connection alone).
#pragma once

#include <array>
#include <string_view>

namespace SQLite {
class Database;
}

namespace velory {

class DatabaseMigrations {
public:
    static constexpr std::string_view appliedTable = "schema_migrations";
    static constexpr std::array<std::string_view, 6> identifiers{
        "v1_createTranscripts",     "v2_createUsageStats",     "v3_createMeetingTables",
        "v4_addSegmentTranslation", "v5_addSegmentCorrection", "v6_createUserDictionary"};

    // Applies the steps not yet recorded. Throws the error of the first failing statement
    // (SQLite::Exception); steps committed before it stay applied.
    static void apply(SQLite::Database& database);
};

}  // namespace velory
