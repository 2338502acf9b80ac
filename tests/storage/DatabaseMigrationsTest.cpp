/*
 * Checks that opening a TranscriptStore brings a database file of an earlier format up to date, or
 * leaves it as it was when a step fails. writeFileAtStep builds such a file from raw SQL through a
 * plain SQLite connection, the store's constructor then does the migrating, and schema,
 * appliedInOrder and test::rows read the result back through connections of their own. The
 * expected result comes from the SQL kept here, not from the store, so a new step that changes the
 * schema also needs an entry in kSteps. The last tests cover where the default file lies and which
 * access rights it gets.
 */
#include "VeloryCore/storage/DatabaseMigrations.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace velory {
namespace {

using test::rows;

// The file format as each released step left it. Files in users' hands carry exactly
// these statements, so the test keeps its own copy rather than reading the store's.
struct Step {
    // Recorded in schema_migrations once the step's statements have run. It has to match the
    // store's own identifier for the step, since a file written with all the steps is compared
    // with DatabaseMigrations::identifiers.
    const char* identifier;
    // Run one by one in this order, as later ones use what earlier ones made: an index needs its
    // table, and v7 and v8 fill their index from the rows already in "transcripts" before they add
    // the triggers that keep it current.
    std::vector<const char*> statements;
};
// The wording counts, not just the meaning: SQLite keeps the text of each CREATE in sqlite_master
// and schema() compares that text, so even a changed space or quote makes the comparison fail.
// Columns added by ALTER TABLE are written into the stored text of their table, which is why v4
// and v5 stay separate steps instead of being folded into v3.
const std::vector<Step> kSteps{
    {"v1_createTranscripts",
     {R"(CREATE TABLE "transcripts" ("id" TEXT PRIMARY KEY, "timestamp" DATETIME NOT NULL, "text" TEXT NOT NULL, "durationSeconds" DOUBLE NOT NULL, "sourceApp" TEXT, "languageCode" TEXT NOT NULL))",
      R"(CREATE INDEX "transcripts_on_timestamp" ON "transcripts"("timestamp"))"}},
    {"v2_createUsageStats",
     {R"(CREATE TABLE "usage_stats" ("date" TEXT PRIMARY KEY, "count" INTEGER NOT NULL DEFAULT 0, "totalSeconds" DOUBLE NOT NULL DEFAULT 0))"}},
    {"v3_createMeetingTables",
     {R"(CREATE TABLE "meeting_sessions" ("id" TEXT PRIMARY KEY, "startedAt" DATETIME NOT NULL, "endedAt" DATETIME, "title" TEXT, "durationSeconds" DOUBLE NOT NULL DEFAULT 0, "segmentCount" INTEGER NOT NULL DEFAULT 0, "sourceType" TEXT NOT NULL DEFAULT 'meeting'))",
      R"(CREATE INDEX "meeting_sessions_on_startedAt" ON "meeting_sessions"("startedAt"))",
      R"(CREATE TABLE "meeting_segments" ("id" TEXT PRIMARY KEY, "sessionID" TEXT NOT NULL REFERENCES "meeting_sessions"("id") ON DELETE CASCADE, "sequenceIndex" INTEGER NOT NULL, "startOffset" DOUBLE NOT NULL, "endOffset" DOUBLE NOT NULL, "speakerLabel" TEXT NOT NULL, "text" TEXT NOT NULL, "languageCode" TEXT NOT NULL))",
      R"(CREATE INDEX "idx_meeting_segments_session" ON "meeting_segments"("sessionID", "sequenceIndex"))"}},
    {"v4_addSegmentTranslation",
     {R"(ALTER TABLE "meeting_segments" ADD COLUMN "translatedText" TEXT)",
      R"(ALTER TABLE "meeting_segments" ADD COLUMN "translationLanguage" TEXT)"}},
    {"v5_addSegmentCorrection", {R"(ALTER TABLE "meeting_segments" ADD COLUMN "correctedText" TEXT)"}},
    {"v6_createUserDictionary",
     {R"(CREATE TABLE "user_dictionary" ("id" TEXT PRIMARY KEY, "from" TEXT NOT NULL, "to" TEXT NOT NULL, "enabled" BOOLEAN NOT NULL DEFAULT 1, "note" TEXT, "createdAt" DATETIME NOT NULL))",
      R"(CREATE INDEX "user_dictionary_on_createdAt" ON "user_dictionary"("createdAt"))"}},
    {"v7_createTranscriptSearchIndex",
     {R"(CREATE VIRTUAL TABLE "transcripts_search" USING fts5("text", content='transcripts', content_rowid='rowid', tokenize='trigram'))",
      R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('rebuild'))",
      R"(CREATE TRIGGER "transcripts_search_after_insert" AFTER INSERT ON "transcripts" BEGIN INSERT INTO "transcripts_search"(rowid, "text") VALUES (new.rowid, new."text"); END)",
      R"(CREATE TRIGGER "transcripts_search_after_delete" AFTER DELETE ON "transcripts" BEGIN INSERT INTO "transcripts_search"("transcripts_search", rowid, "text") VALUES ('delete', old.rowid, old."text"); END)",
      R"(CREATE TRIGGER "transcripts_search_after_update" AFTER UPDATE ON "transcripts" BEGIN INSERT INTO "transcripts_search"("transcripts_search", rowid, "text") VALUES ('delete', old.rowid, old."text"); INSERT INTO "transcripts_search"(rowid, "text") VALUES (new.rowid, new."text"); END)"}},
    {"v8_createTranscriptGramIndex",
     {"CREATE VIRTUAL TABLE \"transcripts_grams\" USING fts5(\"grams\", content='', detail=none, columnsize=0, tokenize='ascii separators ''\x1f""'' tokenchars ''\x01""\x02""\x03""\x04""\x05""\x06""\x07""\x08""\x09""\x0a""\x0b""\x0c""\x0d""\x0e""\x0f""\x10""\x11""\x12""\x13""\x14""\x15""\x16""\x17""\x18""\x19""\x1a""\x1b""\x1c""\x1d""\x1e"" !\"#$%&''''()*+,-./:;<=>?@[\\]^_`{|}~\x7f""''')",
      "INSERT INTO \"transcripts_grams\"(rowid, \"grams\") SELECT rowid, (SELECT group_concat(substr(\"text\", \"key\" + 1, 1) || char(31) || substr(\"text\", \"key\" + 1, 2), char(31)) FROM json_each('[' || rtrim(replace(hex(zeroblob(length(\"text\"))), '00', '0,'), ',') || ']')) FROM \"transcripts\"",
      "CREATE TRIGGER \"transcripts_grams_after_insert\" AFTER INSERT ON \"transcripts\" BEGIN INSERT INTO \"transcripts_grams\"(rowid, \"grams\") VALUES (new.rowid, (SELECT group_concat(substr(new.\"text\", \"key\" + 1, 1) || char(31) || substr(new.\"text\", \"key\" + 1, 2), char(31)) FROM json_each('[' || rtrim(replace(hex(zeroblob(length(new.\"text\"))), '00', '0,'), ',') || ']'))); END",
      "CREATE TRIGGER \"transcripts_grams_after_delete\" AFTER DELETE ON \"transcripts\" BEGIN INSERT INTO \"transcripts_grams\"(\"transcripts_grams\", rowid, \"grams\") VALUES ('delete', old.rowid, (SELECT group_concat(substr(old.\"text\", \"key\" + 1, 1) || char(31) || substr(old.\"text\", \"key\" + 1, 2), char(31)) FROM json_each('[' || rtrim(replace(hex(zeroblob(length(old.\"text\"))), '00', '0,'), ',') || ']'))); END",
      "CREATE TRIGGER \"transcripts_grams_after_update\" AFTER UPDATE ON \"transcripts\" BEGIN INSERT INTO \"transcripts_grams\"(\"transcripts_grams\", rowid, \"grams\") VALUES ('delete', old.rowid, (SELECT group_concat(substr(old.\"text\", \"key\" + 1, 1) || char(31) || substr(old.\"text\", \"key\" + 1, 2), char(31)) FROM json_each('[' || rtrim(replace(hex(zeroblob(length(old.\"text\"))), '00', '0,'), ',') || ']'))); INSERT INTO \"transcripts_grams\"(rowid, \"grams\") VALUES (new.rowid, (SELECT group_concat(substr(new.\"text\", \"key\" + 1, 1) || char(31) || substr(new.\"text\", \"key\" + 1, 2), char(31)) FROM json_each('[' || rtrim(replace(hex(zeroblob(length(new.\"text\"))), '00', '0,'), ',') || ']'))); END"}},
};

// A file left by a release that knew the first `count` steps, with one row in each table
// those steps made.
void writeFileAtStep(const std::filesystem::path& file, std::size_t count) {
    // The connection closes when the function returns, so the store later opens a file that no one
    // else holds.
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Made even for a count of 0. The table is itself part of the compared schema, so its
    // definition has to match the one in files the store creates.
    db.exec(R"(CREATE TABLE IF NOT EXISTS "schema_migrations" ("identifier" TEXT NOT NULL PRIMARY KEY))");
    // `count` may be at most kSteps.size(), as the index is not checked. With 3, steps 0 to 2 run,
    // which are v1 to v3.
    for (std::size_t i = 0; i < count; ++i) {
        for (const char* statement : kSteps[i].statements) db.exec(statement);
        // One insert for each step, right after its statements, so that rowid order is the order
        // of the steps.
        db.exec(std::string(R"(INSERT INTO "schema_migrations" VALUES (')") + kSteps[i].identifier + "')");
    }
    // Rows go in after all the steps have run, so how 'old' gets indexed depends on the count. Up
    // to 6 the row is there before either search index, and the store's migration has to fill
    // both; at 7 the trigger has filled the trigram index and only the grams are left to build; at
    // 8 the triggers have filled both.
    if (count >= 1)
        db.exec(R"(INSERT INTO "transcripts" VALUES (x'00112233445566778899aabbccddeeff', '2024-01-01 00:00:00.000', 'old', 1.5, NULL, 'en'))");
    // Three uses and 4.5 seconds for one day. No later step alters this table, so a plain VALUES
    // list fits at every count.
    if (count >= 2) db.exec(R"(INSERT INTO "usage_stats" VALUES ('2024-01-01', 3, 4.5))");
    // Sessions and segments arrive together in v3, and the session is inserted first because the
    // segment refers to it.
    if (count >= 3) {
        // Names only the two columns without a default or a NULL to fall back on. The ids are
        // 16-byte blobs, which SQLite stores unchanged even in a TEXT column.
        db.exec(R"(INSERT INTO "meeting_sessions" ("id", "startedAt") VALUES (x'0000000000000000000000000000aaaa', '2024-01-01 00:00:00.000'))");
        // The columns are named because v4 and v5 add three more: a bare VALUES list that fits a
        // file at step 3 would have too few values at step 5.
        db.exec(R"(INSERT INTO "meeting_segments" ("id", "sessionID", "sequenceIndex", "startOffset", "endOffset", "speakerLabel", "text", "languageCode") VALUES (x'0000000000000000000000000000bbbb', x'0000000000000000000000000000aaaa', 0, 0, 1, 'You', 'old segment', 'en'))");
    }
}

// Covers everything in the file, including the tables FTS5 makes for itself and automatic indexes,
// whose sql is NULL. Sorting by name makes the result independent of the order in which the
// objects were created.
std::vector<std::string> schema(const std::filesystem::path& file) {
    return rows(file, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
}

// An ordinary table with a text key still has a rowid that grows with each insert, so this gives
// the order in which the steps were recorded. Without ORDER BY, SQLite promises no order.
std::vector<std::string> appliedInOrder(const std::filesystem::path& file) {
    return rows(file, R"(SELECT "identifier" FROM "schema_migrations" ORDER BY rowid)");
}

// Taken from the store's own list, so that comparing a file with it also compares kSteps with what
// the store knows.
const std::vector<std::string> kAllIdentifiers(DatabaseMigrations::identifiers.begin(),
                                               DatabaseMigrations::identifiers.end());

// Google Test builds a new fixture object for each test, so each one works in a TempDir of its
// own.
class DatabaseMigrationsTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

// Starts from each possible earlier state in turn, including no file and a file that is already up
// to date, and expects the same end state from all of them.
TEST_F(DatabaseMigrationsTest, EveryEarlierFileIsBroughtToTheSameSchemaKeepingItsRows) {
    const auto reference = dir / "reference.db";
    // Made by the statements above without the store taking part, so the store is measured against
    // something it did not write. Only the schema of this file is compared.
    writeFileAtStep(reference, kSteps.size());
    SQLite::Database(reference.string(), SQLite::OPEN_READWRITE).exec("DELETE FROM \"transcripts\"; DELETE FROM \"usage_stats\"; DELETE FROM \"meeting_sessions\"");

    // Runs to kSteps.size() inclusive: with 8 steps there are nine rounds, and in the last one the
    // store finds nothing left to apply.
    for (std::size_t step = 0; step <= kSteps.size(); ++step) {
        SCOPED_TRACE("file left at step " + std::to_string(step));
        const auto file = dir / ("at-" + std::to_string(step) + ".db");
        if (step > 0) writeFileAtStep(file, step);  // step 0: no file at all
        TranscriptStore store(file);

        // Read while the store is still open and before any call on it, so the constructor itself
        // must have finished and committed the migration.
        EXPECT_EQ(schema(file), schema(reference));
        EXPECT_EQ(appliedInOrder(file), kAllIdentifiers);
        if (step >= 1) {
            // at(0) throws on an empty list, so a lost row fails the test instead of reading past
            // the end.
            EXPECT_EQ(store.fetchRecent(10, 0).get().at(0).text, "old");
            // Rows stored before the search indexes existed are found through them.
            ASSERT_EQ(store.search("OLD").get().size(), 1u);
            // Two characters are too few for a trigram, so this search depends on the gram index,
            // while "OLD" above is exactly one trigram. Both differ in letter case from the stored
            // text.
            ASSERT_EQ(store.search("Ol").get().size(), 1u);
            // Looks into the gram index directly. For 'old' the v8 expression turns a blob of
            // three zero bytes into '[0,0,0]', whose keys 0, 1 and 2 serve as positions. Each
            // gives one character and then up to two: o, ol, l, ld, d, d, separated by character
            // 31. The token 'ol' therefore leads to rowid 1, the only transcript.
            EXPECT_EQ(rows(file, R"(SELECT rowid FROM "transcripts_grams" WHERE "transcripts_grams" MATCH 'ol')"),
                      std::vector<std::string>{"1"});
            // A command to FTS5 in the shape of an INSERT, which is why it needs a read-write
            // connection. It yields no rows when the check passes and raises an exception out of
            // rows() when it fails.
            EXPECT_EQ(rows(file, R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('integrity-check'))", SQLite::OPEN_READWRITE),
                      std::vector<std::string>{});
            EXPECT_EQ(rows(file, R"(INSERT INTO "transcripts_grams"("transcripts_grams") VALUES ('integrity-check'))", SQLite::OPEN_READWRITE),
                      std::vector<std::string>{});
        }
        if (step >= 3) {
            // The id is given as text here but was stored as a blob, so the segment is found only
            // if Uuid turns the text into the same 16 bytes. Upper-case digits have to be
            // accepted.
            const auto segments = store.fetchSegments(*Uuid::fromString("00000000-0000-0000-0000-00000000AAAA")).get();
            ASSERT_EQ(segments.size(), 1u);
            EXPECT_EQ(segments[0].text, "old segment");
            // Columns added by ALTER TABLE without a default are NULL in rows that already exist,
            // and have to arrive as empty optionals rather than empty strings.
            EXPECT_FALSE(segments[0].translatedText || segments[0].translationLanguage || segments[0].correctedText);
        }
        if (step == 0) { EXPECT_TRUE(store.fetchRecent(10, 0).get().empty()); }
    }
}

// The expected values come from column defaults and a foreign key, so the inserts go through a
// plain connection that leaves columns out, with no store filling them in.
TEST_F(DatabaseMigrationsTest, ColumnDefaultsAndTheCascadeHoldOnAMigratedFile) {
    const auto file = dir / "t.db";
    { TranscriptStore store(file); }
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    // SQLite keeps this setting for each connection and leaves it off by default. Without it the
    // cascade below would not run and the segment would stay behind.
    db.exec("PRAGMA foreign_keys = ON");
    db.exec(R"(INSERT INTO "user_dictionary" ("id", "from", "to", "createdAt") VALUES (x'01', 'a', 'b', '2025-01-01 00:00:00.000'))");
    db.exec(R"(INSERT INTO "meeting_sessions" ("id", "startedAt") VALUES (x'02', '2025-01-01 00:00:00.000'))");
    EXPECT_EQ(db.execAndGet(R"(SELECT "enabled" FROM "user_dictionary")").getInt(), 1);
    // The column's DOUBLE type stores the default 0 as a real number, which reads as "0.0" once
    // joined into text, while the INTEGER column gives "0".
    EXPECT_EQ(db.execAndGet(R"(SELECT "sourceType" || '|' || "segmentCount" || '|' || "durationSeconds" FROM "meeting_sessions")").getString(), "meeting|0|0.0");
    db.exec(R"(INSERT INTO "meeting_segments" ("id", "sessionID", "sequenceIndex", "startOffset", "endOffset", "speakerLabel", "text", "languageCode") VALUES (x'03', x'02', 0, 0, 1, 'You', 't', 'en'))");
    // Only the session is deleted. The count of 0 below can come only from ON DELETE CASCADE
    // taking the segment with it.
    db.exec(R"(DELETE FROM "meeting_sessions")");
    EXPECT_EQ(db.execAndGet(R"(SELECT count(*) FROM "meeting_segments")").getInt(), 0);
}

TEST_F(DatabaseMigrationsTest, AFailingStepLeavesTheFileAsTheStepBeforeLeftItAndReachesTheCaller) {
    // The second statement of the translation step fails after the first has run: the
    // column the first added must not survive.
    const auto file = dir / "clash.db";
    // At step 3 the segment table exists without its translation columns, so v4 is the first step
    // the store has to apply.
    writeFileAtStep(file, 3);
    // Takes the name that v4's second statement wants to add, so that statement fails with a
    // duplicate column after "translatedText" has been added.
    SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
        .exec(R"(ALTER TABLE "meeting_segments" ADD COLUMN "translationLanguage" TEXT)");
    // Taken after the clashing column went in, so the file is expected to keep that column and
    // gain nothing else.
    const auto before = schema(file);

    // The braces matter: TranscriptStore(file); as a statement would declare a new variable called
    // file and default-construct it, opening the user's default database instead of this one.
    EXPECT_THROW(TranscriptStore{file}, SQLite::Exception);
    EXPECT_EQ(schema(file), before);
    // v4 must not be recorded either, or a later open would take its columns as present.
    EXPECT_EQ(appliedInOrder(file), std::vector<std::string>(kAllIdentifiers.begin(), kAllIdentifiers.begin() + 3));
    EXPECT_EQ(rows(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The statements of v4 only add columns and would succeed with the orphan in place. The failure
// has to come from a check of the rows already stored, and it must undo the step.
TEST_F(DatabaseMigrationsTest, AForeignKeyViolationFailsTheStepThatFindsIt) {
    const auto file = dir / "orphan.db";
    writeFileAtStep(file, 3);
    // Written by a connection without enforcement, as another tool might.
    SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
        .exec(R"(INSERT INTO "meeting_segments" ("id", "sessionID", "sequenceIndex", "startOffset", "endOffset", "speakerLabel", "text", "languageCode") VALUES (x'cc', x'dd', 0, 0, 1, 'You', 'orphan', 'en'))");
    const auto before = schema(file);
    // Catches by hand because both the code and the message matter. The message is compared word
    // for word, so rewording it in the store means changing it here.
    try {
        TranscriptStore store(file);
        FAIL() << "a file with an orphan segment was migrated";
    } catch (const SQLite::Exception& error) {
        EXPECT_EQ(error.getErrorCode(), SQLITE_CONSTRAINT);
        EXPECT_STREQ(error.what(), "FOREIGN KEY constraint violation - from meeting_segments to meeting_sessions");
    }
    EXPECT_EQ(schema(file), before);
    EXPECT_EQ(appliedInOrder(file).size(), 3u);
}

TEST_F(DatabaseMigrationsTest, AFileThatIsNotADatabaseFailsConstruction) {
    const auto file = dir / "garbage.db";
    // The temporary stream closes at the end of the statement, so all 4096 bytes are on disk
    // before the store opens the file.
    std::ofstream(file) << std::string(4096, 'x');
    // SQLite does not read a file's header when it opens it, but at the first statement that needs
    // the file. The constructor therefore has to run one for the error to appear here and not at a
    // later call.
    EXPECT_THROW(TranscriptStore{file}, SQLite::Exception);
}

using test::ScopedEnvironment;

TEST_F(DatabaseMigrationsTest, TheDefaultFileLiesInTheUsersDataFolder) {
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", (dir / "data").string());
        // The folder exists beforehand and holds another file, so the test also shows that making
        // the database leaves its neighbours alone.
        std::filesystem::create_directories(dir / "data" / "velory");
        std::ofstream(dir / "data" / "velory" / "keep.bin") << "model";
        EXPECT_EQ(TranscriptStore::databasePath(), dir / "data" / "velory" / "transcripts.db");
        { TranscriptStore store; }
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data" / "velory" / "transcripts.db"));
        // One row for each step, so this number grows with every step added.
        EXPECT_EQ(rows(dir / "data" / "velory" / "transcripts.db", R"(SELECT count(*) FROM "schema_migrations")"),
                  std::vector<std::string>{"8"});
        std::ifstream kept(dir / "data" / "velory" / "keep.bin");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "model");
    }
    // Unset, empty and relative values all have to lead to .local/share under HOME. A relative
    // path would otherwise depend on the folder the process was started in.
    for (const std::optional<std::string>& xdgValue : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                       std::optional<std::string>{"relative/data"}}) {
        ScopedEnvironment xdg("XDG_DATA_HOME", xdgValue);
        ScopedEnvironment home("HOME", (dir / "home").string());
        EXPECT_EQ(TranscriptStore::databasePath(), dir / "home" / ".local" / "share" / "velory" / "transcripts.db");
        // No store is opened in this loop, so databasePath() itself has made the folder, along
        // with the missing parents "home", ".local" and "share".
        EXPECT_TRUE(std::filesystem::is_directory(dir / "home" / ".local" / "share" / "velory"));
    }
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
// 0100600 becomes 0600. If stat fails, the zeroed struct gives 0 and the expectation records the
// path.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(DatabaseMigrationsTest, TheDefaultFileIsTheUsersAloneAndWiderRightsAreNarrowedWithOneLogLine) {
    // Under this mask files normally come out as 0644 and folders as 0755, so the tight modes
    // below must be set by the store. The mask belongs to the whole process and is put back at the
    // end.
    const mode_t oldMask = ::umask(022);
    auto capture = std::make_shared<log::CaptureLogSink>();
    log::addSink(capture);
    ScopedEnvironment xdg("XDG_DATA_HOME", (dir / "data").string());
    const auto folder = dir / "data" / "velory";
    {
        TranscriptStore store;
        // Leaves one row in usage_stats, used further down to show that narrowing the rights costs
        // no data.
        store.recordUsage(3).get();
    }
    EXPECT_EQ(modeOf(dir / "data"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "transcripts.db"), 0600u);
    // A folder and file created with the right modes from the start give no reason for a log line.
    EXPECT_FALSE(capture->contains("narrowed"));

    // What an earlier version left: everything readable by everyone, and a write-ahead log.
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "transcripts.db").c_str(), 0644);
    // Puts an empty file beside the database, so that a companion file with wide rights is there
    // when the store opens.
    std::ofstream(folder / "transcripts.db-shm") << "";
    ::chmod((folder / "transcripts.db-shm").c_str(), 0644);
    { TranscriptStore store; }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "transcripts.db"), 0600u);
    EXPECT_EQ(modeOf(folder / "transcripts.db-shm"), 0600u);
    EXPECT_EQ(rows(folder / "transcripts.db", R"(SELECT count(*) FROM "usage_stats")"), std::vector<std::string>{"1"});
    // Counted because the comparison inside the loop would pass unnoticed if no line were logged
    // at all. One line has to cover all three paths, the folder first.
    int lines = 0;
    for (const auto& entry : capture->entries())
        if (entry.category == "TranscriptStore") {
            ++lines;
            EXPECT_EQ(entry.message, "The data folder was readable by other users; narrowed: velory 0755 to 0700, "
                                     "transcripts.db 0644 to 0600, transcripts.db-shm 0644 to 0600");
        }
    EXPECT_EQ(lines, 1);
    // The sink was registered for the whole process, so left in place it would go on collecting
    // the messages of later tests.
    log::removeSink(capture);
    ::umask(oldMask);
}

}  // namespace
}  // namespace velory
