// The store's file gives back the pages deletes free: a new file is made so, a file made
// before is converted once when it opens, keeping every row where it was and every search
// finding what it found; a conversion that cannot run leaves the store working as before;
// and search indexes that no longer name their rows are rebuilt.
#include "VeloryCore/storage/AutoVacuum.h"

#include "VeloryCore/storage/DatabaseMigrations.h"
#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/storage/TranscriptStore.h"

#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velory {
namespace {

using test::isHotJournal;
using test::rows;

const std::vector<std::string> kAutoVacuumFull{"1"};
const std::vector<std::string> kAutoVacuumNone{"0"};

// A file as the store made it before it gave freed pages back: the same steps, 600
// transcripts (every one saying "heron<N>q" and every twentieth a longer "wide brim" text
// spilling past a page), then every fifth and half the long ones deleted: the rowids have
// gaps, and the file keeps freed pages.
void writeFileOfTheLastRelease(const std::filesystem::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    DatabaseMigrations::apply(db);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "transcripts" VALUES (?, ?, ?, 1.5, NULL, 'en'))");
    for (int i = 0; i < 600; ++i) {
        std::string text = "heron" + std::to_string(i) + "q 会議 notes";
        if (i % 20 == 0)
            while (text.size() < 5000) text += " wide brim";
        const Uuid id = Uuid::random();
        insert.reset();
        insert.bind(1, id.bytes().data(), 16);
        insert.bind(2, instantText(test::utc() + std::chrono::seconds{i}));
        insert.bind(3, text);
        insert.exec();
    }
    db.exec(R"(DELETE FROM "transcripts" WHERE rowid % 5 = 0 OR rowid % 40 = 1)");
    transaction.commit();
}

std::vector<std::string> storedRows(const std::filesystem::path& file) {
    return rows(file, R"(SELECT rowid, hex("id"), "timestamp", "text" FROM "transcripts" ORDER BY rowid)");
}

// What the plain LIKE statement finds, newest first, as the store's search lists it.
std::vector<std::string> plainMatches(const std::filesystem::path& file, const std::string& query) {
    return rows(file, R"(SELECT "text" FROM "transcripts" WHERE "text" LIKE '%)" + query +
                          R"(%' ORDER BY "timestamp" DESC, rowid DESC)");
}

// Queries the trigram index serves (three characters and more) and the gram index serves
// (one and two), with hits among many rows, few, and none.
const std::vector<std::string> kQueries{"heron11q", "heron7", "wide brim", "会議", "会", "q ", "7", "zebra"};

void expectSearchFindsWhatLikeFinds(TranscriptStore& store, const std::filesystem::path& file) {
    for (const std::string& query : kQueries) {
        SCOPED_TRACE("query [" + query + "]");
        std::vector<std::string> found, paged;
        for (const TranscriptRecord& r : store.search(query).get()) found.push_back(r.text);
        for (const TranscriptRecord& r : store.searchPage(query, 5000, std::nullopt).get().records)
            paged.push_back(r.text);
        const std::vector<std::string> expected = plainMatches(file, query);
        EXPECT_EQ(found, expected);
        EXPECT_EQ(paged, expected);
    }
    EXPECT_NO_THROW(test::checkSearchIndexes(file));
}

TEST(AutoVacuum, ANewFileGivesBackFreedPages) {
    test::TempDir dir;
    const auto file = dir / "transcripts.db";
    TranscriptStore store(file);
    EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumFull);
    const auto emptySize = std::filesystem::file_size(file);
    for (int i = 0; i < 20; ++i) store.save(test::transcript(std::string(3000, 'w'))).get();
    ASSERT_GT(std::filesystem::file_size(file), emptySize + 20 * 3000);
    store.deleteAll().get();
    EXPECT_EQ(rows(file, "PRAGMA freelist_count"), std::vector<std::string>{"0"});
    EXPECT_LT(std::filesystem::file_size(file), emptySize + 10 * 4096) << "the pages freed stayed in the file";
}

TEST(AutoVacuum, AFileMadeBeforeIsConvertedOnceKeepingEveryRowAndWhatSearchFinds) {
    test::TempDir dir;
    const auto file = dir / "transcripts.db";
    writeFileOfTheLastRelease(file);
    ASSERT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumNone);
    ASSERT_NE(rows(file, "PRAGMA freelist_count"), std::vector<std::string>{"0"}) << "no freed pages to give back";
    const std::vector<std::string> before = storedRows(file);
    ASSERT_EQ(before.size(), 465u);

    {
        TranscriptStore store(file);
        EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumFull);
        EXPECT_EQ(rows(file, "PRAGMA freelist_count"), std::vector<std::string>{"0"});
        EXPECT_EQ(storedRows(file), before);
        expectSearchFindsWhatLikeFinds(store, file);
    }
    TranscriptStore reopened(file);
    EXPECT_EQ(storedRows(file), before);
    expectSearchFindsWhatLikeFinds(reopened, file);
    reopened.deleteAll().get();
    EXPECT_FALSE(test::fileHolds(file, "heron"));
    EXPECT_EQ(reopened.search("heron").get(), std::vector<TranscriptRecord>{});
}

TEST(AutoVacuum, AConversionThatCannotRunLeavesTheStoreWorkingAsBeforeUntilItCan) {
    test::TempDir dir;
    const auto file = dir / "transcripts.db";
    writeFileOfTheLastRelease(file);
    const std::vector<std::string> before = storedRows(file);
    {
        // Another connection in the middle of a read: VACUUM may not rewrite the file.
        SQLite::Database reader(file.string(), SQLite::OPEN_READONLY);
        reader.exec("BEGIN");
        reader.exec(R"(SELECT count(*) FROM "transcripts")");
        TranscriptStore store(file);
        EXPECT_EQ(store.search("heron11q").get().size(), 1u);
        reader.exec("COMMIT");
        EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumNone);
        EXPECT_EQ(storedRows(file), before);
        expectSearchFindsWhatLikeFinds(store, file);

        // Deletes still leave no text behind, by overwriting what they free.
        store.deleteAll().get();
        EXPECT_FALSE(test::fileHolds(file, "heron"));
        EXPECT_FALSE(test::fileHolds(file, "wide brim"));
        EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumNone);
        store.save(test::transcript("heron again")).get();
        EXPECT_EQ(store.search("heron").get().size(), 1u);
    }
    TranscriptStore later(file);
    EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumFull);
    EXPECT_EQ(later.search("heron").get().size(), 1u);
}

// The conversion rewrites the whole file in one transaction: a process killed in the middle
// of it leaves a file that the next open rolls back to what it was, and converts then. A kill
// can miss the rewrite (the conversion may finish between the look and the signal), so
// rounds go on until one has landed inside it, up to a bound.
TEST(AutoVacuum, AConversionCutOffByAKillLeavesTheFileAsItWas) {
    using namespace std::chrono_literals;
    test::TempDir dir;
    const auto original = dir / "original.db";
    writeFileOfTheLastRelease(original);
    const std::vector<std::string> before = storedRows(original);
    constexpr int kMostRounds = 24;
    int cut = 0, rounds = 0;
    for (; rounds < kMostRounds && cut == 0; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        const auto file = dir / ("round-" + std::to_string(rounds) + ".db");
        const std::filesystem::path journal = file.string() + "-journal";
        std::filesystem::copy_file(original, file);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            try {
                TranscriptStore store(file);
            } catch (...) {
                ::_exit(2);
            }
            // Converted: say so, then wait for the kill like a process that runs on.
            const char done = 'd';
            if (::write(fds[1], &done, 1) != 1) ::_exit(3);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
        // The wait gives up (and kills anyway) only if the child never converts nor writes a
        // journal, rather than hang the test.
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        bool converted = false;
        while (!converted && !isHotJournal(journal) && std::chrono::steady_clock::now() < giveUp) {
            char message = 0;
            converted = ::read(fds[0], &message, 1) == 1;
            std::this_thread::yield();
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with status " << status;
        const bool killedInside = isHotJournal(journal);
        if (killedInside) ++cut;

        // A read-write connection first, as the application opens it: it rolls the journal back.
        EXPECT_EQ(rows(file, "PRAGMA integrity_check", SQLite::OPEN_READWRITE), std::vector<std::string>{"ok"});
        EXPECT_FALSE(isHotJournal(journal));
        EXPECT_EQ(storedRows(file), before);
        if (killedInside) {
            EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumNone);
        }
        if (converted) {
            EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumFull);
        }
        TranscriptStore store(file);
        EXPECT_EQ(rows(file, "PRAGMA auto_vacuum"), kAutoVacuumFull);
        EXPECT_EQ(storedRows(file), before);
        expectSearchFindsWhatLikeFinds(store, file);
    }
    std::cout << "[ measured ] " << cut << " of " << rounds << " kills landed inside the conversion\n";
    EXPECT_GE(cut, 1) << "no kill landed inside the conversion: its rollback was not exercised";
}

// What a VACUUM that gave the rows new rowids would leave: the rows renumbered 1, 2, 3...
// in their order behind the indexes' back.
void renumberBehindTheIndexes(const std::filesystem::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    std::vector<std::string> triggers;
    SQLite::Statement read(db, R"(SELECT "sql" FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'transcripts')");
    while (read.executeStep()) triggers.push_back(read.getColumn(0).getString());
    SQLite::Transaction transaction(db);
    for (const char* name : {"search", "grams"})
        for (const char* event : {"insert", "delete", "update"})
            db.exec(std::string(R"(DROP TRIGGER "transcripts_)") + name + "_after_" + event + '"');
    db.exec(R"(CREATE TEMP TABLE "renumbered" AS SELECT rowid AS "old", row_number() OVER (ORDER BY rowid) AS "new" FROM "transcripts")");
    db.exec(R"(UPDATE "transcripts" SET rowid = -rowid)");
    db.exec(R"(UPDATE "transcripts" SET rowid = (SELECT "new" FROM "renumbered" WHERE "old" = -"transcripts".rowid))");
    for (const std::string& trigger : triggers) db.exec(trigger);
    transaction.commit();
}

TEST(AutoVacuum, SearchIndexesThatNoLongerNameTheirRowsAreRebuiltOnOpening) {
    test::TempDir dir;
    const auto file = dir / "transcripts.db";
    writeFileOfTheLastRelease(file);
    renumberBehindTheIndexes(file);
    ASSERT_EQ(rows(file, R"(SELECT max(rowid) FROM "transcripts")"), std::vector<std::string>{"465"});

    TranscriptStore store(file);
    expectSearchFindsWhatLikeFinds(store, file);
}

}  // namespace
}  // namespace velory
