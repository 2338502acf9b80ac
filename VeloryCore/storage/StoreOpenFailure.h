// StoreOpenFailure: why the transcript database could not be opened, told apart by what the
// user can do about it. Only SQLite's own verdict on the file's contents (not a database,
// or malformed) calls the file damaged, which a new history may replace. Everything else
// (another program's lock, a refused permission, a full or failing disk, something that is
// not a file at the path, no data folder) leaves the file as good as it was and passes or
// can be mended, so it is never called damaged and never offers to replace the file.
//
// A plain value. diagnose() may run on any thread; it reads the file's folder entry (never
// its contents) when SQLite only said that it could not open the file.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace velory {

struct StoreOpenFailure {
    enum class Reason {
        notADatabase,      // SQLite: the file is not a database
        malformed,         // SQLite: the database disk image is malformed
        locked,            // another connection holds a lock SQLite could not wait out
        permissionDenied,  // the system refused to read, write or create the file
        diskFull,          // no space (or quota) left to write
        diskError,         // reading or writing the disk failed
        notAFile,          // a folder or something else that is not a file is at the path
        noDataFolder,      // neither XDG_DATA_HOME nor HOME names a folder
        other,             // anything else: `detail` says what
    };

    Reason reason = Reason::other;
    // What failed, in SQLite's or the system's own (English) words.
    std::string detail{};
    // The database file, when its path could be made.
    std::optional<std::filesystem::path> file{};

    // The file itself is bad: a new history may take its place.
    bool isDamaged() const { return reason == Reason::notADatabase || reason == Reason::malformed; }
    bool operator==(const StoreOpenFailure&) const = default;

    // The failure behind `error`, thrown while opening the database `file` (none when the
    // path itself could not be made). SQLite errors (SQLite::Exception), the store's own
    // and the file system's are recognised; any other exception is `other`.
    static StoreOpenFailure diagnose(const std::exception_ptr& error,
                                     const std::optional<std::filesystem::path>& file);
};

}  // namespace velory
