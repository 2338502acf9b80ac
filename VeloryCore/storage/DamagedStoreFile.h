// DamagedStoreFile: puts a damaged transcript database out of the way so that a new one can
// be made at its path, keeping every byte of it for the user (or a repair tool) to look at.
// Nothing here deletes or rewrites a file: the database and its SQLite companions (-journal,
// -wal, -shm) are renamed in their own folder to "<name>.damaged-YYYYMMDD-HHMMSS" (local
// time) and that name with the same suffix, so SQLite opening the kept file finds its own
// journal beside it again, and they are narrowed to 0600.
//
// Only the application asks for this, and only when the user chose to start a new history
// for a file SQLite called damaged; the store must not be open on the file. Any thread.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <filesystem>
#include <optional>

namespace velory {

class DamagedStoreFile {
public:
    // The companions SQLite may keep beside a database, in the order they are moved.
    static constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

    // "<file>.damaged-YYYYMMDD-HHMMSS" for `now` in the local time zone.
    static std::filesystem::path keptPath(const std::filesystem::path& file, Clock::WallTime now);

    // Renames `file` and its companions to keptPath() (with "-2", "-3"... appended when that
    // name is taken: an existing file is never replaced) and returns where `file` went, or
    // nothing when it no longer existed (companions found are moved all the same, so a new
    // database never inherits an old journal). All or nothing: when one rename fails, those
    // already done are undone and the error is thrown as std::filesystem::filesystem_error.
    // A kept file whose mode cannot be narrowed is kept all the same (and logged).
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, Clock::WallTime now);
};

}  // namespace velory
