// ModelStorage: where on-device Whisper models live on disk and which names may address
// them. The models folder is $XDG_DATA_HOME/velory/Models ($HOME/.local/share when
// XDG_DATA_HOME is unset or empty); a variant is one entry directly inside it, usually a
// symbolic link to the folder the downloader filled.
//
// Stateless functions, safe from any thread (they read the environment and the disk).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace velory {

// The user's data folder cannot be named (neither XDG_DATA_HOME nor HOME is set), or a
// variant name could step outside the models folder.
class ModelStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ModelStorage {
    // Throws ModelStorageError when neither XDG_DATA_HOME nor HOME names a folder.
    static std::filesystem::path defaultModelsDirectory();

    // A variant name is one plain entry name: not empty, no path separator, no "..", not ".",
    // no NUL. Anything else could address a path outside the models folder.
    static bool isSafeVariantName(std::string_view variant);
    // Throws ModelStorageError for a name isSafeVariantName refuses.
    static void requireSafeVariantName(std::string_view variant);

    // The ggml file to load for `path`: `path` itself when it is a file, else the first (by
    // name) regular file ending in ".bin" directly inside the folder. Throws
    // ModelStorageError when there is none.
    static std::filesystem::path modelFile(const std::filesystem::path& path);
};

}  // namespace velory
