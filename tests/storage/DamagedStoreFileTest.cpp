// Moving a damaged database aside on real files: the database and its -journal, -wal and
// -shm get the kept name of the local time, keep every byte and are narrowed to 0600; a kept
// database finds its own write-ahead log again; a taken name is never replaced; a refused
// move moves nothing, and one that fails halfway puts back what it had moved.
#include "VeloryCore/storage/DamagedStoreFile.h"

#include "tests/fixtures/FileContents.h"
#include "tests/fixtures/LocalTimeZone.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/WithoutFileOverride.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

namespace velory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::bytesOf;
using test::namesIn;

// 2026-12-17 00:15:00 UTC.
const Clock::WallTime kNow = sys_days{year{2026} / December / 17} + minutes{15};

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Bytes no SQLite file would hold, different for each file.
std::string garbage(char seed, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

TEST(DamagedStoreFile, TheKeptNameIsTheLocalTime) {
    struct Case {
        const char* zone;
        const char* name;
    };
    for (const Case& c : {Case{"UTC", "transcripts.db.damaged-20261217-001500"},
                          Case{"Asia/Tokyo", "transcripts.db.damaged-20261217-091500"},
                          Case{"America/Los_Angeles", "transcripts.db.damaged-20261216-161500"}}) {
        test::LocalTimeZone zone(c.zone);
        EXPECT_EQ(DamagedStoreFile::keptPath("/data/velory/transcripts.db", kNow), fs::path("/data/velory") / c.name)
            << c.zone;
    }
}

TEST(DamagedStoreFile, TheFileAndItsCompanionsMoveWithEveryByteAndMode0600) {
    test::LocalTimeZone zone("UTC");
    test::TempDir dir;
    const fs::path file = dir / "transcripts.db";
    const std::map<std::string, std::string> contents = {{"", garbage('d', 8192)},
                                                         {"-journal", garbage('j', 512)},
                                                         {"-wal", garbage('w', 4152)},
                                                         {"-shm", garbage('s', 32768)}};
    for (const auto& [suffix, bytes] : contents) write(dir / ("transcripts.db" + suffix), bytes);
    fs::create_directory(dir / "Models");
    write(dir / "notes.txt", "left alone");

    const auto kept = DamagedStoreFile::moveAside(file, kNow);

    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, dir / "transcripts.db.damaged-20261217-001500");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"Models", "notes.txt", "transcripts.db.damaged-20261217-001500",
                                     "transcripts.db.damaged-20261217-001500-journal",
                                     "transcripts.db.damaged-20261217-001500-wal",
                                     "transcripts.db.damaged-20261217-001500-shm"}));
    for (const auto& [suffix, bytes] : contents) {
        const fs::path moved = kept->string() + suffix;
        EXPECT_EQ(bytesOf(moved), bytes) << moved;
        EXPECT_EQ(fs::status(moved).permissions(), fs::perms::owner_read | fs::perms::owner_write) << moved;
    }
    EXPECT_EQ(bytesOf(dir / "notes.txt"), "left alone");
}

TEST(DamagedStoreFile, AKeptDatabaseOpensWithItsOwnWriteAheadLog) {
    test::LocalTimeZone zone("UTC");
    test::TempDir live;
    test::TempDir dir;
    {
        // Rows that live only in the write-ahead log, as a process that died left them.
        SQLite::Database db((live / "transcripts.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (x TEXT)");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        for (int i = 0; i < 3; ++i) db.exec("INSERT INTO t VALUES ('row " + std::to_string(i) + "')");
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::copy_file(live / (std::string("transcripts.db") + suffix), dir / (std::string("transcripts.db") + suffix));
    }
    ASSERT_GT(fs::file_size(dir / "transcripts.db-wal"), 0u);

    const auto kept = DamagedStoreFile::moveAside(dir / "transcripts.db", kNow);

    ASSERT_TRUE(kept);
    EXPECT_FALSE(fs::exists(dir / "transcripts.db-wal"));
    EXPECT_EQ(test::rows(*kept, "SELECT x FROM t", SQLite::OPEN_READWRITE),
              (std::vector<std::string>{"row 0", "row 1", "row 2"}));
}

TEST(DamagedStoreFile, ATakenNameGetsANumberAndNothingIsReplaced) {
    test::LocalTimeZone zone("UTC");
    test::TempDir dir;
    const std::string first = "transcripts.db.damaged-20261217-001500";
    write(dir / first, "kept a moment ago");
    write(dir / (first + "-2-wal"), "a log of another kept file");
    write(dir / "transcripts.db", "damaged again");

    const auto kept = DamagedStoreFile::moveAside(dir / "transcripts.db", kNow);

    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, dir / (first + "-3"));
    EXPECT_EQ(bytesOf(*kept), "damaged again");
    EXPECT_EQ(bytesOf(dir / first), "kept a moment ago");
    EXPECT_EQ(bytesOf(dir / (first + "-2-wal")), "a log of another kept file");
    EXPECT_FALSE(fs::exists(dir / "transcripts.db"));
}

TEST(DamagedStoreFile, ALeftoverJournalMovesEvenWithoutItsDatabase) {
    test::LocalTimeZone zone("UTC");
    test::TempDir dir;
    write(dir / "transcripts.db-journal", "an old journal");

    EXPECT_FALSE(DamagedStoreFile::moveAside(dir / "transcripts.db", kNow));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"transcripts.db.damaged-20261217-001500-journal"});
}

TEST(DamagedStoreFile, ARefusedMoveMovesNothing) {
    test::LocalTimeZone zone("UTC");
    test::TempDir dir;
    const fs::path folder = dir / "velory";
    fs::create_directory(folder);
    write(folder / "transcripts.db", "damaged");
    write(folder / "transcripts.db-journal", "its journal");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_THROW(test::withoutFileOverride([&] { DamagedStoreFile::moveAside(folder / "transcripts.db", kNow); }),
                 fs::filesystem_error);

    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"transcripts.db", "transcripts.db-journal"}));
    EXPECT_EQ(bytesOf(folder / "transcripts.db"), "damaged");
    EXPECT_EQ(bytesOf(folder / "transcripts.db-journal"), "its journal");
}

TEST(DamagedStoreFile, AMoveThatFailsHalfwayPutsBackWhatItMoved) {
    // The journal and the log are this process's own, the database another user's, in a
    // shared sticky folder: the first two may be renamed there, the database may not.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the database to another user";
    test::LocalTimeZone zone("UTC");
    test::TempDir dir;
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    write(folder / "transcripts.db", "damaged");
    write(folder / "transcripts.db-journal", "its journal");
    write(folder / "transcripts.db-wal", "its log");
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown((folder / "transcripts.db").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);

    EXPECT_THROW(test::withoutFileOverride([&] { DamagedStoreFile::moveAside(folder / "transcripts.db", kNow); }),
                 fs::filesystem_error);

    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"transcripts.db", "transcripts.db-journal", "transcripts.db-wal"}));
    EXPECT_EQ(bytesOf(folder / "transcripts.db"), "damaged");
    EXPECT_EQ(bytesOf(folder / "transcripts.db-journal"), "its journal");
    EXPECT_EQ(bytesOf(folder / "transcripts.db-wal"), "its log");
}

}  // namespace
}  // namespace velory
