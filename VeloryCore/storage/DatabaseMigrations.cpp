#include "VeloryCore/storage/DatabaseMigrations.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <vector>
#include <set>
#include <string>

namespace velory {
namespace {

struct Migration {
    std::string_view identifier;
    std::vector<std::string> statements;
};

// The gram index's tokenizer argument: the ascii tokenizer folds A-Z only, as LIKE does, and
// takes every non-ASCII character into tokens; every other ASCII character but the
// separator is made a token character too. Quotes are doubled once for the tokenizer's own
// argument and once more for the SQL literal.
std::string gramTokenizer() {
    std::string characters;
    for (int c = 1; c < 0x80; ++c) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alphanumeric || c == DatabaseMigrations::gramSeparator) continue;
        characters += static_cast<char>(c);
        if (c == '\'') characters += "'";
    }
    const std::string argument =
        std::string("ascii separators '") + DatabaseMigrations::gramSeparator + "' tokenchars '" + characters + "'";
    std::string literal = "'";
    for (const char c : argument) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

std::string gramTrigger(std::string_view name, std::string_view event, std::string_view body) {
    return R"(CREATE TRIGGER "transcripts_grams_after_)" + std::string(name) + R"(" AFTER )" + std::string(event) +
           R"( ON "transcripts" BEGIN )" + std::string(body) + " END";
}

std::string gramInsert(std::string_view row) {
    return R"(INSERT INTO "transcripts_grams"(rowid, "grams") VALUES ()" + std::string(row) + ".rowid, " +
           DatabaseMigrations::gramsOf(std::string(row) + R"(."text")") + ");";
}

std::string gramDelete(std::string_view row) {
    return R"(INSERT INTO "transcripts_grams"("transcripts_grams", rowid, "grams") VALUES ('delete', )" +
           std::string(row) + ".rowid, " + DatabaseMigrations::gramsOf(std::string(row) + R"(."text")") + ");";
}

// Column order, declared types and quoting are the file format: existing files carry these
// exact statements, so they never change once released; new columns come as new steps.
const Migration kMigrations[] = {
    {DatabaseMigrations::identifiers[0],
     {R"(CREATE TABLE "transcripts" ("id" TEXT PRIMARY KEY, "timestamp" DATETIME NOT NULL, "text" TEXT NOT NULL, )"
      R"("durationSeconds" DOUBLE NOT NULL, "sourceApp" TEXT, "languageCode" TEXT NOT NULL))",
      R"(CREATE INDEX "transcripts_on_timestamp" ON "transcripts"("timestamp"))"}},
    {DatabaseMigrations::identifiers[1],
     {R"(CREATE TABLE "usage_stats" ("date" TEXT PRIMARY KEY, "count" INTEGER NOT NULL DEFAULT 0, )"
      R"("totalSeconds" DOUBLE NOT NULL DEFAULT 0))"}},
    {DatabaseMigrations::identifiers[2],
     {R"(CREATE TABLE "meeting_sessions" ("id" TEXT PRIMARY KEY, "startedAt" DATETIME NOT NULL, "endedAt" DATETIME, )"
      R"("title" TEXT, "durationSeconds" DOUBLE NOT NULL DEFAULT 0, "segmentCount" INTEGER NOT NULL DEFAULT 0, )"
      R"("sourceType" TEXT NOT NULL DEFAULT 'meeting'))",
      R"(CREATE INDEX "meeting_sessions_on_startedAt" ON "meeting_sessions"("startedAt"))",
      R"(CREATE TABLE "meeting_segments" ("id" TEXT PRIMARY KEY, )"
      R"("sessionID" TEXT NOT NULL REFERENCES "meeting_sessions"("id") ON DELETE CASCADE, )"
      R"("sequenceIndex" INTEGER NOT NULL, "startOffset" DOUBLE NOT NULL, "endOffset" DOUBLE NOT NULL, )"
      R"("speakerLabel" TEXT NOT NULL, "text" TEXT NOT NULL, "languageCode" TEXT NOT NULL))",
      R"(CREATE INDEX "idx_meeting_segments_session" ON "meeting_segments"("sessionID", "sequenceIndex"))"}},
    {DatabaseMigrations::identifiers[3],
     {R"(ALTER TABLE "meeting_segments" ADD COLUMN "translatedText" TEXT)",
      R"(ALTER TABLE "meeting_segments" ADD COLUMN "translationLanguage" TEXT)"}},
    {DatabaseMigrations::identifiers[4], {R"(ALTER TABLE "meeting_segments" ADD COLUMN "correctedText" TEXT)"}},
    {DatabaseMigrations::identifiers[5],
     {R"(CREATE TABLE "user_dictionary" ("id" TEXT PRIMARY KEY, "from" TEXT NOT NULL, "to" TEXT NOT NULL, )"
      R"("enabled" BOOLEAN NOT NULL DEFAULT 1, "note" TEXT, "createdAt" DATETIME NOT NULL))",
      R"(CREATE INDEX "user_dictionary_on_createdAt" ON "user_dictionary"("createdAt"))"}},
    // Substring search of 3 or more characters through a trigram index; the rows already
    // stored are indexed by 'rebuild'. The index refers to rows by rowid, which
    // "transcripts" does not declare (no INTEGER PRIMARY KEY): the one VACUUM the store runs
    // (AutoVacuum) checks that they were kept.
    {DatabaseMigrations::identifiers[6],
     {R"(CREATE VIRTUAL TABLE "transcripts_search" USING fts5("text", content='transcripts', )"
      R"(content_rowid='rowid', tokenize='trigram'))",
      R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('rebuild'))",
      R"(CREATE TRIGGER "transcripts_search_after_insert" AFTER INSERT ON "transcripts" BEGIN )"
      R"(INSERT INTO "transcripts_search"(rowid, "text") VALUES (new.rowid, new."text"); END)",
      DatabaseMigrations::createTranscriptSearchDeleteTrigger,
      R"(CREATE TRIGGER "transcripts_search_after_update" AFTER UPDATE ON "transcripts" BEGIN )"
      R"(INSERT INTO "transcripts_search"("transcripts_search", rowid, "text") VALUES ('delete', old.rowid, old."text"); )"
      R"(INSERT INTO "transcripts_search"(rowid, "text") VALUES (new.rowid, new."text"); END)"}},
    // Contentless, so the triggers hand it the same tokens to remove that they gave it.
    {DatabaseMigrations::identifiers[7],
     {R"(CREATE VIRTUAL TABLE "transcripts_grams" USING fts5("grams", content='', detail=none, columnsize=0, )"
      R"(tokenize=)" + gramTokenizer() + ")",
      R"(INSERT INTO "transcripts_grams"(rowid, "grams") SELECT rowid, )" + DatabaseMigrations::gramsOf(R"("text")") +
          R"( FROM "transcripts")",
      gramTrigger("insert", "INSERT", gramInsert("new")), DatabaseMigrations::createTranscriptGramDeleteTrigger(),
      gramTrigger("update", "UPDATE", gramDelete("old") + " " + gramInsert("new"))}},
};

static_assert(std::size(kMigrations) == DatabaseMigrations::identifiers.size());

bool foreignKeysOn(SQLite::Database& db) { return db.execAndGet("PRAGMA foreign_keys").getInt() != 0; }

void checkForeignKeys(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA foreign_key_check");
    if (check.executeStep()) {
        // The check reports rows rather than failing, so the error is made here, with the
        // primary code SQLite gives a violated constraint.
        const std::string table = check.getColumn(0).getString();
        const std::string parent = check.getColumn(2).getString();
        throw SQLite::Exception("FOREIGN KEY constraint violation - from " + table + " to " + parent,
                                SQLITE_CONSTRAINT);
    }
}

void applyOne(SQLite::Database& db, const Migration& migration) {
    // Enforcement cannot change inside a transaction, and a step that rebuilds a table must
    // not cascade into its children; the check before commit catches what it would have.
    const bool enforced = foreignKeysOn(db);
    if (enforced) db.exec("PRAGMA foreign_keys = OFF");
    try {
        SQLite::Transaction transaction(db);
        for (const std::string& statement : migration.statements) db.exec(statement);
        SQLite::Statement record(db, R"(INSERT INTO "schema_migrations" ("identifier") VALUES (?))");
        record.bind(1, std::string(migration.identifier));
        record.exec();
        checkForeignKeys(db);
        transaction.commit();
    } catch (...) {
        if (enforced) db.exec("PRAGMA foreign_keys = ON");
        throw;
    }
    if (enforced) db.exec("PRAGMA foreign_keys = ON");
}

}  // namespace

std::string DatabaseMigrations::gramsOf(std::string_view text) {
    // SQL has no loop a trigger may use, so the character positions come from json_each
    // over an array of length(text) zeros.
    const std::string t(text);
    return "(SELECT group_concat(substr(" + t + R"(, "key" + 1, 1) || char(31) || substr()" + t +
           R"(, "key" + 1, 2), char(31)) FROM json_each('[' || rtrim(replace(hex(zeroblob(length()" + t +
           R"())), '00', '0,'), ',') || ']')))";
}

std::string DatabaseMigrations::createTranscriptGramDeleteTrigger() {
    return gramTrigger("delete", "DELETE", gramDelete("old"));
}

void DatabaseMigrations::apply(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS "schema_migrations" ("identifier" TEXT NOT NULL PRIMARY KEY))");
    std::set<std::string, std::less<>> applied;
    SQLite::Statement read(db, R"(SELECT "identifier" FROM "schema_migrations")");
    while (read.executeStep()) applied.insert(read.getColumn(0).getString());
    for (const Migration& migration : kMigrations) {
        if (!applied.contains(migration.identifier)) applyOne(db, migration);
    }
}

}  // namespace velory
