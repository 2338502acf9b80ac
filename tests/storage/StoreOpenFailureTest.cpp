// Telling a damaged transcript database from one that cannot be opened for a passing reason,
// on real files: only SQLite's verdict that the file is not a database or is malformed calls
// it damaged. A lock, a refused permission (also for root, on a thread without its file
// capabilities), a full disk and something other than a file at the path are said as what
// failed. A failed open leaves the folder exactly as it was.
#include "VeloryCore/storage/StoreOpenFailure.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/storage/TranscriptStoreError.h"
#include "tests/fixtures/FileContents.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/WithoutFileOverride.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace velory {
namespace {

namespace fs = std::filesystem;
using Reason = StoreOpenFailure::Reason;

// Every entry below `folder` by name, with a file's bytes (a link's target, a folder's "/").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Sorted by name, so two snapshots compare equal whatever order the folder is listed in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        // Looks at the link itself rather than its target. One case below links to /dev/full,
        // which yields zeros without end, so following the link and reading it would never finish.
        const auto status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            entries[name] = "/";
        } else {
            // The mode is part of the value, so a failed open that only changed a file's rights
            // would be noticed too. It is written in decimal: 0644 appears as 420.
            entries[name] = test::bytesOf(entry.path()) + "|mode " + std::to_string(static_cast<int>(status.permissions()));
        }
    }
    return entries;
}

// A database with a few transcripts, closed.
void writeStore(const fs::path& file) {
    TranscriptStore store(file);
    for (int i = 0; i < 3; ++i) store.save(test::transcript("dictation " + std::to_string(i))).get();
}

// Fills the bytes from `from` up to but not including `to`: 100 to 4096 writes 3996 bytes. The
// file must exist, as this open mode does not create one.
void overwrite(const fs::path& file, std::streamoff from, std::streamoff to, char byte) {
    // Opening with both in and out keeps the content; with out alone the file would be emptied
    // first.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(from);
    out << std::string(static_cast<std::size_t>(to - from), byte);
}

// An empty result means that the store opened. Otherwise diagnose gets the exception while it is
// still being handled, as std::current_exception() gives null outside the handler.
std::optional<StoreOpenFailure> openAndDiagnose(const fs::path& file) {
    try {
        TranscriptStore store(file);
        return std::nullopt;
    } catch (...) {
        return StoreOpenFailure::diagnose(std::current_exception(), file);
    }
}

TEST(StoreOpenFailure, DamagedOnlyWhenSQLiteSaysSoOnRealFiles) {
    struct Case {
        const char* name;
        // Makes the situation around `file` (in its own folder); whatever it returns is held
        // while the store opens.
        std::function<std::shared_ptr<void>(const fs::path& file)> arrange;
        // Root may read and write whatever the mode says, so without this the permission cases
        // would open normally when the tests run as root.
        bool asAUser;  // without root's file capabilities
        Reason reason;
        // The file the store is asked to open, when it is not the arranged folder's own.
        const char* path = "transcripts.db";
    };
    const std::vector<Case> cases = {
        {"the first 4 KB overwritten",
         [](const fs::path& file) {
             writeStore(file);
             // Destroys the header that begins every SQLite file, so SQLite no longer takes it for
             // a database at all.
             overwrite(file, 0, 4096, '\x5a');
             return nullptr;
         },
         false, Reason::notADatabase},
        {"the schema page overwritten after the header",
         [](const fs::path& file) {
             writeStore(file);
             // The first 100 bytes are the file header and stay whole, so SQLite accepts the file
             // as a database and then finds the schema's page unreadable. That is what sets
             // malformed apart from notADatabase.
             overwrite(file, 100, 4096, '\xff');
             return nullptr;
         },
         false, Reason::malformed},
        {"locked by another connection's write",
         [](const fs::path& file) -> std::shared_ptr<void> {
             writeStore(file);
             auto other = std::make_shared<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE);
             // Takes the lock at once instead of at the first write. It lasts as long as the
             // returned connection, which the shared_ptr<void> keeps alive and closes properly
             // despite the erased type.
             other->exec("BEGIN EXCLUSIVE");
             return other;
         },
         false, Reason::locked},
        {"mode 0000",
         [](const fs::path& file) {
             writeStore(file);
             fs::permissions(file, fs::perms::none);
             return nullptr;
         },
         true, Reason::permissionDenied},
        {"a new file in a folder that refuses one",
         [](const fs::path& file) {
             fs::create_directory(file.parent_path() / "locked");
             // Reading and entering the folder stay allowed, only writing is refused, so the
             // failure comes from creating the file and not from looking it up.
             fs::permissions(file.parent_path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return nullptr;
         },
         true, Reason::permissionDenied, "locked/transcripts.db"},
        {"the disk is full",
         [](const fs::path& file) {
             // Every write to /dev/full fails for lack of space, which gives a full disk without
             // filling one.
             fs::create_symlink("/dev/full", file);
             return nullptr;
         },
         false, Reason::diskFull},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::create_directory(file);
             return nullptr;
         },
         false, Reason::notAFile},
        {"a file where its folder belongs",
         [](const fs::path& file) {
             // A path through a plain file cannot be resolved, so this fails on the folder part,
             // before there is any database file to open.
             std::ofstream(file.parent_path() / "velory") << "not a folder";
             return nullptr;
         },
         false, Reason::notAFile, "velory/transcripts.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Declared after `dir` and so destroyed before it: the connection holding the lock closes
        // while its folder still exists.
        const std::shared_ptr<void> held = c.arrange(dir / "transcripts.db");
        const fs::path file = dir / c.path;
        // Taken once the situation is arranged and still held, so that the comparison after the
        // open shows only what the store did.
        const auto before = snapshot(dir.path());

        const auto failure = c.asAUser ? test::withoutFileOverride([&] { return openAndDiagnose(file); })
                                       : openAndDiagnose(file);
        // Has to stop the test here, since the lines below dereference the result.
        ASSERT_TRUE(failure) << "the store opened";
        EXPECT_EQ(failure->reason, c.reason) << failure->detail;
        // Only these two reasons may count as damage. A lock or a refused permission leaves a good
        // file behind.
        EXPECT_EQ(failure->isDamaged(), c.reason == Reason::notADatabase || c.reason == Reason::malformed);
        EXPECT_FALSE(failure->detail.empty());
        EXPECT_EQ(failure->file, file);
        EXPECT_EQ(snapshot(dir.path()), before) << "a failed open moves, writes or leaves nothing";
        if (fs::exists(dir / "locked")) fs::permissions(dir / "locked", fs::perms::owner_all);
    }
}

// SQLite's own message for such a file is just that it cannot be opened, so the cause has to be
// taken from the system's error.
TEST(StoreOpenFailure, WhatTheDetailSaysForAPermissionNamesTheSystemsWords) {
    test::TempDir dir;
    writeStore(dir / "transcripts.db");
    fs::permissions(dir / "transcripts.db", fs::perms::none);
    const auto failure = test::withoutFileOverride([&] { return openAndDiagnose(dir / "transcripts.db"); });
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->detail.find("Permission denied"), std::string::npos) << failure->detail;
}

TEST(StoreOpenFailure, NoDataFolderIsSaidAsSuch) {
    // With both variables unset there is nothing to derive a data folder from, so the failure
    // comes before any path is known. That is why diagnose gets no file and has none to report.
    test::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnvironment home("HOME", std::nullopt);
    try {
        TranscriptStore store;
        FAIL() << "a store opened without a data folder";
    } catch (...) {
        const auto failure = StoreOpenFailure::diagnose(std::current_exception(), std::nullopt);
        EXPECT_EQ(failure.reason, Reason::noDataFolder);
        EXPECT_FALSE(failure.isDamaged());
        EXPECT_FALSE(failure.file);
    }
}

// SQLite's codes and the other errors that no file here can be made to raise.
TEST(StoreOpenFailure, EachErrorKindHasItsReason) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        Reason reason;
    };
    // Builds the exception without throwing it, so codes that are hard to provoke on a real file
    // can be passed straight to diagnose.
    const auto sqlite = [](int code) { return std::make_exception_ptr(SQLite::Exception("sqlite says", code)); };
    const auto system = [](std::errc code) {
        return std::make_exception_ptr(fs::filesystem_error("cannot create directories", std::make_error_code(code)));
    };
    // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, or 3 *
    // 256 + 11, and 11 is SQLITE_CORRUPT. They must get the same reason as the primary code.
    // SQLITE_CANTOPEN alone tells no cause, so without a file to examine it stays `other`.
    const std::vector<Case> cases = {
        {"not a database", sqlite(SQLITE_NOTADB), Reason::notADatabase},
        {"malformed", sqlite(SQLITE_CORRUPT), Reason::malformed},
        {"malformed (extended code)", sqlite(SQLITE_CORRUPT_INDEX), Reason::malformed},
        {"busy", sqlite(SQLITE_BUSY), Reason::locked},
        {"locked table", sqlite(SQLITE_LOCKED), Reason::locked},
        {"full", sqlite(SQLITE_FULL), Reason::diskFull},
        {"read-only", sqlite(SQLITE_READONLY), Reason::permissionDenied},
        {"no permission", sqlite(SQLITE_PERM), Reason::permissionDenied},
        {"disk I/O", sqlite(SQLITE_IOERR), Reason::diskError},
        {"short write (extended code)", sqlite(SQLITE_IOERR_WRITE), Reason::diskError},
        {"cannot open, no file to look at", sqlite(SQLITE_CANTOPEN), Reason::other},
        {"a statement's error", sqlite(SQLITE_ERROR), Reason::other},
        {"the data folder refused", system(std::errc::permission_denied), Reason::permissionDenied},
        {"the data folder's disk full", system(std::errc::no_space_on_device), Reason::diskFull},
        {"a file where the data folder belongs", system(std::errc::not_a_directory), Reason::notAFile},
        {"no data folder", std::make_exception_ptr(TranscriptStoreError::noDataFolder()), Reason::noDataFolder},
        {"anything else", std::make_exception_ptr(std::runtime_error("odd")), Reason::other},
    };
    for (const Case& c : cases) {
        // No file is passed, so the reason has to come from the exception alone.
        const auto failure = StoreOpenFailure::diagnose(c.error, std::nullopt);
        EXPECT_EQ(failure.reason, c.reason) << c.name;
        EXPECT_EQ(failure.isDamaged(), c.reason == Reason::notADatabase || c.reason == Reason::malformed) << c.name;
        EXPECT_FALSE(failure.detail.empty()) << c.name;
    }
}

}  // namespace
}  // namespace velory
