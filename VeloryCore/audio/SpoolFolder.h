// SpoolFolder: the private folder that holds the spool files of long recordings, and the
// safe creation and removal of those files in it.
//
// The folder is $XDG_CACHE_HOME/velory/spool (~/.cache/velory/spool by default), on disk:
// a two-hour meeting spools close to a gigabyte, more than the RAM-backed runtime folder
// may hold. Without a cache or home folder it is <temporary folder>/velory-<uid>. It is
// created with mode 0700 (with any missing folder above it) and used only when it is a real folder
// (not a link) owned by this user, so nobody else can read the audio or plant files or
// links in it. Files are created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) with mode 0600
// relative to the opened folder, and carry an exclusive flock() for as long as their
// writer keeps them open; that lock is how the stale-file sweep tells a file that a
// running recording still writes from one left behind by a process that died.
//
// Stateless; every function may be called from any thread.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velory {

struct SpoolFolder {
    static constexpr std::string_view kFilePrefix = "velory_meeting_";
    static constexpr std::string_view kFileExtension = ".pcm";
    static constexpr std::chrono::seconds kStaleAge{3600};

    static std::filesystem::path defaultPath();
    // The application's private cache folder, $XDG_CACHE_HOME/velory (~/.cache/velory by
    // default); the spool folder's parent. Without a cache or home folder, the spool's
    // fallback folder.
    static std::filesystem::path cacheFolder();

    // Writes `bytes` as `folder`/`name`, a new 0600 file that replaces one of that name,
    // in the private folder (made 0700 when missing, refused when it is a link or another
    // user's). False when any step failed; nothing is left behind then.
    static bool writePrivateFile(const std::filesystem::path& folder, std::string_view name,
                                 std::span<const std::uint8_t> bytes);

    // Creates a new spool file "velory_meeting_<UUID>.pcm" in `folder` (making the folder
    // when missing) and returns its path and a read-write descriptor holding the file's
    // exclusive lock. Returns a descriptor of -1 and sets errno when any step fails; the
    // caller owns the descriptor.
    struct CreatedFile {
        std::filesystem::path path;
        int fd = -1;
    };
    static CreatedFile createFile(const std::filesystem::path& folder);

    // Deletes spool files in `folder` not written for kStaleAge and not locked by a running
    // writer. The age is measured from the last write: a file that is still being
    // written, or that a session took over at its stop a moment ago, is young even when
    // the recording began hours earlier. Never fails; files it cannot judge are kept.
    static void removeStaleFiles(const std::filesystem::path& folder, const Clock& clock);
};

}  // namespace velory
