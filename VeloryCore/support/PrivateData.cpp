#include "VeloryCore/support/PrivateData.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace velory {
namespace {

constexpr unsigned kOthersRights = 077;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Missing folders above `folder` are made 0700; existing ones are left as they are.
void makeFolder(const std::filesystem::path& folder) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0) return;
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) makeFolder(parent);
    if (::mkdir(folder.c_str(), PrivateData::kFolderMode) != 0 && errno != EEXIST)
        fail("Could not make the folder", folder);
}

// Takes the rights of others from an existing folder or file; none when it has none to lose
// or does not exist.
std::optional<PrivateData::Narrowed> narrow(const std::filesystem::path& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return std::nullopt;
    std::optional<PrivateData::Narrowed> result;
    struct stat info{};
    if (::fstat(fd, &info) == 0 && (info.st_mode & kOthersRights) != 0) {
        const unsigned from = info.st_mode & 07777;
        const unsigned to = from & (folder ? PrivateData::kFolderMode : PrivateData::kFileMode);
        result = PrivateData::Narrowed{path.filename().string(), from, to, ::fchmod(fd, to) == 0};
    }
    ::close(fd);
    return result;
}

std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

}  // namespace

std::vector<PrivateData::Narrowed> PrivateData::secure(const std::filesystem::path& folder, const std::string& create,
                                                       const std::vector<std::string>& files) {
    makeFolder(folder);
    std::vector<Narrowed> narrowed;
    if (auto folderNarrowed = narrow(folder, true)) narrowed.push_back(*folderNarrowed);
    if (!create.empty()) {
        // Made before anyone else opens it: SQLite would create it with the umask's rights.
        const std::filesystem::path file = folder / create;
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            fail("Could not make the file", file);
    }
    for (const std::string& name : files)
        if (auto fileNarrowed = narrow(folder / name, false)) narrowed.push_back(*fileNarrowed);
    return narrowed;
}

std::string PrivateData::describe(const std::vector<Narrowed>& narrowed) {
    std::string text;
    for (const Narrowed& entry : narrowed) {
        if (!text.empty()) text += ", ";
        text += entry.name + " " + octal(entry.fromMode) + (entry.done ? " to " : " (could not change to ") +
                octal(entry.toMode) + (entry.done ? "" : ")");
    }
    return text;
}

}  // namespace velory
