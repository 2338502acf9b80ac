/*
 * Finds the engine library on disk, opens it and publishes its function table through one atomic
 * pointer, which is set once and not cleared. table() drives this: load() gets a path from
 * libraryFor() and returns the table only if it fits this build. A failure throws before the
 * pointer is set, so the next call searches again.
 */
#include "VeloryCore/platform/engines/EngineLibrary.h"

#include "VeloryCore/platform/engines/EngineFunctions.h"
#include "VeloryCore/support/CompanionFile.h"
#include "VeloryCore/support/Log.h"

#include <atomic>
#include <mutex>

#include <dlfcn.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace velory::engines {
namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory or a failed lookup
// does not.
bool isFile(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::atomic<const Table*> loaded{nullptr};

const Table* load() {
    const fs::path executable = runningProgram();
    const fs::path library = executable.empty() ? fs::path() : libraryFor(executable);
    if (library.empty())
        throw EngineLibraryError("The on-device engines are not installed: " + std::string(kLibraryName) +
                                 " is missing beside the program");
    // Kept for the rest of the process: the engines' threads and models may live until exit.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which std::string must not be given.
        const char* why = ::dlerror();
        throw EngineLibraryError("The on-device engines could not be loaded: " + std::string(why ? why : "unknown"));
    }
    auto* get = reinterpret_cast<const Table* (*)()>(::dlsym(handle, kTableSymbol));
    const Table* table = get ? get() : nullptr;
    // An added function slot changes the size, but reordered slots keep it, so only kTableVersion
    // can reveal those.
    if (!table || table->version != kTableVersion || table->size != sizeof(Table))
        throw EngineLibraryError("The on-device engines at " + library.string() + " belong to another build");
    log::logger("Engines")->info("Loaded the on-device engines from {}", library.string());
    return table;
}

}  // namespace

const Table& table() {
    if (const Table* ready = loaded.load(std::memory_order_acquire)) return *ready;
    static std::mutex loading;
    std::lock_guard lock(loading);
    // A thread that waited for the lock may find the table already stored, and must not load it
    // again.
    if (const Table* ready = loaded.load(std::memory_order_acquire)) return *ready;
    const Table* made = load();
    loaded.store(made, std::memory_order_release);
    return *made;
}

bool isLoaded() { return loaded.load(std::memory_order_acquire) != nullptr; }

fs::path libraryFor(const fs::path& executable) {
    CompanionFile library{kLibraryName, fs::path("..") / "lib" / "velory", {}, {}};
#if defined(VELORY_ENGINES_BUILD_PATH) && defined(VELORY_BUILD_TREE)
    library.builtCopy = VELORY_ENGINES_BUILD_PATH;
    library.buildTree = VELORY_BUILD_TREE;
#endif
    return findCompanion(executable, library, isFile);
}

}  // namespace velory::engines
