#include "VeloryCore/audio/SpoolFolder.h"

#include "VeloryCore/audio/PosixHandles.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/Uuid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace velory {
namespace {

// Makes the missing folders above `folder`, each 0700 (what the XDG rules ask of a cache
// folder they create); existing ones are left as they are.
bool makeParents(const std::filesystem::path& folder) {
    const std::filesystem::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return true;
    struct stat info{};
    if (::stat(parent.c_str(), &info) == 0) return true;
    if (!makeParents(parent)) return false;
    return ::mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST;
}

// Opens `folder`, refusing links and folders of other users, and narrows its mode to
// 0700 when it is ours but wider. With `create`, a missing folder (and what is missing
// above it) is made first.
UniqueFd openPrivateFolder(const std::filesystem::path& folder, bool create) {
    if (create && (!makeParents(folder) || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)))
        return UniqueFd{};
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return dir;
    struct stat info{};
    if (::fstat(dir.get(), &info) != 0) return UniqueFd{};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        errno = EPERM;
        return UniqueFd{};
    }
    if ((info.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return UniqueFd{};
    return dir;
}

bool isSpoolFileName(std::string_view name) {
    return name.size() > SpoolFolder::kFilePrefix.size() + SpoolFolder::kFileExtension.size() &&
           name.starts_with(SpoolFolder::kFilePrefix) && name.ends_with(SpoolFolder::kFileExtension);
}

// $XDG_CACHE_HOME/velory or ~/.cache/velory; none without either folder.
std::optional<std::filesystem::path> userCacheFolder() {
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules say.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache && std::filesystem::path(cache).is_absolute()) return std::filesystem::path(cache) / "velory";
    const char* home = std::getenv("HOME");
    if (home && *home && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".cache" / "velory";
    return std::nullopt;
}

std::filesystem::path fallbackFolder() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    return temp / ("velory-" + std::to_string(::geteuid()));
}

}  // namespace

std::filesystem::path SpoolFolder::defaultPath() {
    if (const auto cache = userCacheFolder()) return *cache / "spool";
    return fallbackFolder();
}

std::filesystem::path SpoolFolder::cacheFolder() { return userCacheFolder().value_or(fallbackFolder()); }

bool SpoolFolder::writePrivateFile(const std::filesystem::path& folder, std::string_view name,
                                   std::span<const std::uint8_t> bytes) {
    UniqueFd dir = openPrivateFolder(folder, true);
    if (!dir) return false;
    const std::string fileName(name);
    // A new file every time: whatever had the name (a link planted there, say) goes first.
    if (::unlinkat(dir.get(), fileName.c_str(), 0) != 0 && errno != ENOENT) return false;
    UniqueFd file(::openat(dir.get(), fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::unlinkat(dir.get(), fileName.c_str(), 0);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(file.release()) != 0) {
        ::unlinkat(dir.get(), fileName.c_str(), 0);
        return false;
    }
    return true;
}

SpoolFolder::CreatedFile SpoolFolder::createFile(const std::filesystem::path& folder) {
    UniqueFd dir = openPrivateFolder(folder, true);
    if (!dir) return {};
    const std::string name = std::string(kFilePrefix) + Uuid::random().uuidString() + std::string(kFileExtension);
    UniqueFd file(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return {};
    // The file is new and its name unguessable, so nobody else can hold its lock; a
    // failure here means the file system offers no locks, and the sweep could not tell
    // this file is alive.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::unlinkat(dir.get(), name.c_str(), 0);
        errno = saved;
        return {};
    }
    return {folder / name, file.release()};
}

void SpoolFolder::removeStaleFiles(const std::filesystem::path& folder, const Clock& clock) {
    UniqueFd dir = openPrivateFolder(folder, false);
    if (!dir) return;
    // fdopendir takes over its descriptor, so give it a duplicate and keep ours for *at().
    DirPtr listing(::fdopendir(::dup(dir.get())));
    if (!listing) return;
    const auto cutoff = clock.wallNow() - kStaleAge;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!isSpoolFileName(name)) continue;
        struct stat info{};
        if (::fstatat(dir.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified = std::chrono::system_clock::time_point{
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec})};
        if (modified >= cutoff) continue;
        UniqueFd file(::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file) continue;
        // A writer holds its file's lock until it closes it; a file we can lock is orphaned.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlinkat(dir.get(), entry->d_name, 0) == 0) ++removed;
    }
    if (removed > 0) log::logger("AudioCapture")->info("Removed {} stale spool file(s)", removed);
}

}  // namespace velory
