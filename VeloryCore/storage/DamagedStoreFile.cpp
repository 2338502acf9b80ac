#include "VeloryCore/storage/DamagedStoreFile.h"

#include "VeloryCore/support/Log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velory {
namespace {

namespace fs = std::filesystem;

constexpr int kMostCandidates = 100;

bool isThere(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

fs::path withSuffix(const fs::path& path, const std::string& suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Renames without ever replacing what is at `to`. File systems that cannot promise that in
// the kernel get the check just before the rename: the names are fresh and in a folder of
// the user's own, so nothing races for them there.
void renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        throw fs::filesystem_error("cannot move the damaged database aside", from, to, {error, std::generic_category()});
    if (isThere(to))
        throw fs::filesystem_error("cannot move the damaged database aside", from, to,
                                   std::make_error_code(std::errc::file_exists));
    fs::rename(from, to);
}

// The renames reach the disk before a new database is made at the old name.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path DamagedStoreFile::keptPath(const fs::path& file, Clock::WallTime now) {
    const std::time_t seconds = Clock::WallTime::clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, ".damaged-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return withSuffix(file, stamp);
}

std::optional<fs::path> DamagedStoreFile::moveAside(const fs::path& file, Clock::WallTime now) {
    const fs::path first = keptPath(file, now);
    // A name none of whose four files exists yet.
    fs::path kept = first;
    for (int n = 2;; ++n) {
        bool taken = isThere(kept);
        for (const char* suffix : kCompanionSuffixes) taken = taken || isThere(withSuffix(kept, suffix));
        if (!taken) break;
        if (n > kMostCandidates)
            throw fs::filesystem_error("no free name to keep the damaged database under", file, first,
                                       std::make_error_code(std::errc::file_exists));
        kept = withSuffix(first, "-" + std::to_string(n));
    }

    // The companions first, the database last: should the process die halfway, no old
    // journal is left at the old path for the next database made there to take as its own
    // (SQLite would roll it into that database, or delete it).
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (const char* suffix : kCompanionSuffixes) moves.emplace_back(withSuffix(file, suffix), withSuffix(kept, suffix));
    moves.emplace_back(file, kept);

    std::vector<std::pair<fs::path, fs::path>> done;
    bool movedFile = false;
    try {
        for (const auto& [from, to] : moves) {
            if (!isThere(from)) continue;
            renameNoReplace(from, to);
            done.emplace_back(from, to);
            movedFile = movedFile || from == file;
        }
    } catch (const fs::filesystem_error&) {
        for (auto undo = done.rbegin(); undo != done.rend(); ++undo) {
            std::error_code ignored;
            fs::rename(undo->second, undo->first, ignored);
        }
        throw;
    }
    syncFolder(file.parent_path());

    for (const auto& [from, to] : done) {
        // A link is kept as it is: narrowing would change the file it points to.
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(to, error))) continue;
        if (::chmod(to.c_str(), S_IRUSR | S_IWUSR) != 0)
            log::logger("TranscriptStore")->warn("The kept database file {} stays readable by others: {}",
                                                 to.filename().string(), std::generic_category().message(errno));
    }
    if (!movedFile) return std::nullopt;
    return kept;
}

}  // namespace velory
