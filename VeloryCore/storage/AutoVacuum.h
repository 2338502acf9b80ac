// AutoVacuum: the transcript database gives back the pages a commit frees, cutting them off
// the end of the file (SQLite's auto_vacuum = FULL), rather than keeping them, with what they
// held, on a list of free pages inside the file. So a delete that frees many pages (every
// transcript at once) can let them go without overwriting each one first, and what it
// deleted is still no longer in the file once it commits.
//
// A new file is made that way. A file made before is converted once, when it opens, by one
// VACUUM: atomic through the rollback journal, so a conversion that fails or is cut off
// leaves the file as it was. A failed conversion (no room for the copy VACUUM writes,
// another connection reading the file) is logged and the store works on as before, deletes
// overwriting what they free; the next open tries again.
//
// Called on the thread that owns the connection (the store's worker), outside a transaction.
#pragma once

namespace SQLite {
class Database;
}

namespace velory {

class AutoVacuum {
public:
    // Before the file's first table: a file without tables is made to give back freed pages.
    // A file that has tables is left as it is (convert() does that, once it is migrated).
    static void prepare(SQLite::Database& db);

    // Converts a migrated file that keeps freed pages, and makes sure the search indexes
    // still name the rows they did (re-indexing the transcripts otherwise). Never throws for
    // a conversion that failed; throws SQLite's error when re-indexing fails.
    static void convert(SQLite::Database& db);

    // Whether the file gives back freed pages at each commit.
    static bool isOn(SQLite::Database& db);
};

}  // namespace velory
