#include "VeloryCore/storage/StoreOpenFailure.h"

#include "VeloryCore/storage/TranscriptStoreError.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velory {
namespace {

using Reason = StoreOpenFailure::Reason;

std::optional<Reason> reasonOfErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return Reason::permissionDenied;
    case ENOSPC:
    case EDQUOT: return Reason::diskFull;
    case EIO: return Reason::diskError;
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENXIO: return Reason::notAFile;
    default: return std::nullopt;
    }
}

std::string systemWords(int error) { return std::generic_category().message(error); }

// SQLite says only that it could not open the file, and its handle (which knew the system's
// error) is gone by the time the exception is caught. Ask the file system the same questions
// SQLite asked: is there a file, may this process read and write it, and may it make the
// journal beside it. With the effective ids and capabilities, as SQLite's own open had them.
std::optional<StoreOpenFailure> whyNotOpened(const std::filesystem::path& file, const std::string& sqliteWords) {
    const auto failure = [&](int error) -> std::optional<StoreOpenFailure> {
        const auto reason = reasonOfErrno(error);
        if (!reason) return std::nullopt;
        return StoreOpenFailure{*reason, sqliteWords + " (" + systemWords(error) + ")"};
    };
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return failure(S_ISDIR(status.st_mode) ? EISDIR : ENXIO);
        if (::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return failure(errno);
    } else if (errno != ENOENT) {
        return failure(errno);
    }
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (::stat(folder.c_str(), &status) != 0) return failure(errno);
    if (!S_ISDIR(status.st_mode)) return failure(ENOTDIR);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return failure(errno);
    return std::nullopt;
}

StoreOpenFailure ofSqlite(const SQLite::Exception& error, const std::optional<std::filesystem::path>& file) {
    const std::string words = error.what();
    switch (error.getErrorCode() & 0xff) {
    case SQLITE_NOTADB: return {Reason::notADatabase, words};
    case SQLITE_CORRUPT: return {Reason::malformed, words};
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return {Reason::locked, words};
    case SQLITE_FULL: return {Reason::diskFull, words};
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return {Reason::permissionDenied, words};
    case SQLITE_IOERR: return {Reason::diskError, words};
    case SQLITE_CANTOPEN:
        if (file) {
            if (auto found = whyNotOpened(*file, words)) return *found;
        }
        return {Reason::other, words};
    default: return {Reason::other, words};
    }
}

StoreOpenFailure diagnoseError(const std::exception_ptr& error, const std::optional<std::filesystem::path>& file) {
    try {
        std::rethrow_exception(error);
    } catch (const SQLite::Exception& sqlite) {
        return ofSqlite(sqlite, file);
    } catch (const TranscriptStoreError& store) {
        if (store.kind() == TranscriptStoreError::Kind::noDataFolder) return {Reason::noDataFolder, store.what()};
        return {Reason::other, store.what()};
    } catch (const std::system_error& system) {
        // The data folder could not be made (std::filesystem::filesystem_error), or the
        // connection's worker could not start.
        const auto reason = system.code().category() == std::system_category() ||
                                    system.code().category() == std::generic_category()
                                ? reasonOfErrno(system.code().value())
                                : std::nullopt;
        return {reason.value_or(Reason::other), system.what()};
    } catch (const std::exception& other) {
        return {Reason::other, other.what()};
    } catch (...) {
        return {Reason::other, "unknown error"};
    }
}

}  // namespace

StoreOpenFailure StoreOpenFailure::diagnose(const std::exception_ptr& error,
                                            const std::optional<std::filesystem::path>& file) {
    StoreOpenFailure failure = diagnoseError(error, file);
    failure.file = file;
    return failure;
}

}  // namespace velory
