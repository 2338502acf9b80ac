#include "VeloryCore/support/OnDemandLibrary.h"

#include "VeloryCore/support/Log.h"

#include <string>

#include <dlfcn.h>

namespace velory {

void* OnDemandLibrary::open() {
    if (void* ready = handle_.load(std::memory_order_acquire)) return ready;
    std::lock_guard lock(opening_);
    if (void* ready = handle_.load(std::memory_order_acquire)) return ready;
    // Local: the library's names stay out of the program's own lookups, so the forwarding
    // definitions and the real functions never resolve to each other.
    void* handle = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw OnDemandLibraryError(std::string(soname_) + " could not be loaded: " + (why ? why : "unknown"));
    }
    log::logger("Libraries")->debug("Loaded {} on its first use", soname_);
    handle_.store(handle, std::memory_order_release);
    return handle;
}

void* OnDemandLibrary::symbol(const char* name) {
    void* handle = open();
    // dlsym on the handle searches that library and its dependencies only, never the program.
    void* found = ::dlsym(handle, name);
    if (!found) throw OnDemandLibraryError(std::string(soname_) + " has no function " + name);
    return found;
}

}  // namespace velory
