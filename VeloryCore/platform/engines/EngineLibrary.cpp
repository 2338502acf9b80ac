#include "VeloryCore/platform/engines/EngineLibrary.h"

#include "VeloryCore/platform/engines/EngineFunctions.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/PathContainment.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include <dlfcn.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace velory::engines {
namespace {

bool isFile(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::atomic<const Table*> loaded{nullptr};

const Table* load() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    const fs::path library = error ? fs::path() : libraryFor(executable);
    if (library.empty())
        throw EngineLibraryError("The on-device engines are not installed: " + std::string(kLibraryName) +
                                 " is missing beside the program");
    // Kept for the rest of the process: the engines' threads and models may live until exit.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw EngineLibraryError("The on-device engines could not be loaded: " + std::string(why ? why : "unknown"));
    }
    auto* get = reinterpret_cast<const Table* (*)()>(::dlsym(handle, kTableSymbol));
    const Table* table = get ? get() : nullptr;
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
    if (const Table* ready = loaded.load(std::memory_order_acquire)) return *ready;
    const Table* made = load();
    loaded.store(made, std::memory_order_release);
    return *made;
}

bool isLoaded() { return loaded.load(std::memory_order_acquire) != nullptr; }

fs::path libraryFor(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    for (const fs::path& candidate : {folder / kLibraryName, folder / ".." / "lib" / "velory" / kLibraryName})
        if (isFile(candidate)) return candidate;
#if defined(VELORY_ENGINES_BUILD_PATH) && defined(VELORY_BUILD_TREE)
    // This build's library serves the programs of this build alone: an installed or unpacked
    // copy must not borrow one from a build tree that happens to be on the machine.
    if (liesInside(executable, VELORY_BUILD_TREE) && isFile(VELORY_ENGINES_BUILD_PATH))
        return fs::path(VELORY_ENGINES_BUILD_PATH);
#endif
    return fs::path();
}

}  // namespace velory::engines
