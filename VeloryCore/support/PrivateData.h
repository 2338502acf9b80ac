// PrivateData: keeps a folder of the user's data, and the files in it that hold their
// texts, to the user alone. The transcript database holds every dictation, meeting and
// monologue ever made, so its folder is 0700 and its files 0600 whatever the umask says;
// rights that an older version, a copy or a restore left wider are narrowed.
//
// Links are followed (a data folder moved elsewhere and linked back is still the user's).
// A folder or file of another user is left as it is: changing its rights fails, and the
// caller hears of it through the result. Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velory {

struct PrivateData {
    static constexpr unsigned kFolderMode = 0700;
    static constexpr unsigned kFileMode = 0600;

    // One folder or file whose rights were wider than the user's alone.
    struct Narrowed {
        std::string name;  // the file name, without its folder
        unsigned fromMode = 0;
        unsigned toMode = 0;
        bool done = false;  // false: changing the rights failed (not ours, say)
        bool operator==(const Narrowed&) const = default;
    };

    // Makes `folder` with kFolderMode when missing (and every missing folder above it, as
    // the XDG rules ask of a data folder they create), or narrows it to kFolderMode when
    // others may read or enter it. In the folder, `create` (when not empty) is made with
    // kFileMode when missing, and each of `files` that exists and grants others any right
    // loses those rights. Throws std::filesystem::filesystem_error when the folder cannot
    // be made or `create` cannot be made. Returns what was narrowed, folder first.
    static std::vector<Narrowed> secure(const std::filesystem::path& folder, const std::string& create,
                                        const std::vector<std::string>& files);

    // "velory 0755 to 0700, transcripts.db 0644 to 0600", for the one log line.
    static std::string describe(const std::vector<Narrowed>& narrowed);
};

}  // namespace velory
