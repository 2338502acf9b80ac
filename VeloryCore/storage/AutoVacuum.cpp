#include "VeloryCore/storage/AutoVacuum.h"

#include "VeloryCore/storage/DatabaseMigrations.h"
#include "VeloryCore/support/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <string>

namespace velory {
namespace {

// The value PRAGMA auto_vacuum reads for FULL.
constexpr int kAutoVacuumFull = 1;

// The search indexes name transcripts by rowid, which "transcripts" does not declare (no
// INTEGER PRIMARY KEY). VACUUM keeps the rowids of a table that has an index, as this one
// has, but SQLite does not promise it. A VACUUM that gave them out anew would give them in
// their order, from 1, so a renumbering that changed any rowid changed the highest one;
// the trigram index keeps one size row per row it indexes, under the row's rowid.
bool indexesNameTheRows(SQLite::Database& db) {
    return db.execAndGet(R"(SELECT (SELECT ifnull(max(rowid), 0) FROM "transcripts") = )"
                         R"((SELECT ifnull(max("id"), 0) FROM "transcripts_search_docsize"))")
               .getInt() != 0;
}

void reindexTranscripts(SQLite::Database& db) {
    log::logger("TranscriptStore")->warn("The search indexes no longer matched the stored transcripts; re-indexing");
    SQLite::Transaction transaction(db);
    db.exec(R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('rebuild'))");
    db.exec(R"(INSERT INTO "transcripts_grams"("transcripts_grams") VALUES ('delete-all'))");
    db.exec(R"(INSERT INTO "transcripts_grams"(rowid, "grams") SELECT rowid, )" +
            DatabaseMigrations::gramsOf(R"("text")") + R"( FROM "transcripts")");
    transaction.commit();
}

}  // namespace

void AutoVacuum::prepare(SQLite::Database& db) {
    // On a file with tables this only names the mode a later VACUUM on this connection
    // gives the file; on a file without, the first table makes it the file's.
    db.exec("PRAGMA auto_vacuum = FULL");
}

void AutoVacuum::convert(SQLite::Database& db) {
    if (!isOn(db)) {
        const auto started = std::chrono::steady_clock::now();
        try {
            db.exec("PRAGMA auto_vacuum = FULL");
            db.exec("VACUUM");
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            log::logger("TranscriptStore")->info("The history file now gives back the space deletes free ({} ms)", took.count());
        } catch (const SQLite::Exception& error) {
            // SQLite's fixed words for the error code: the message may carry a path.
            log::logger("TranscriptStore")
                ->warn("The history file could not be rewritten to give back the space deletes free; "
                       "deletes overwrite it instead: {}",
                       error.getErrorStr());
        }
    }
    if (!indexesNameTheRows(db)) reindexTranscripts(db);
}

bool AutoVacuum::isOn(SQLite::Database& db) { return db.execAndGet("PRAGMA auto_vacuum").getInt() == kAutoVacuumFull; }

}  // namespace velory
