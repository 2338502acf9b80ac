// OnDemandLibrary: a system library that only some features need (libcurl for the network,
// libcrypto for file digests), opened with dlopen by its soname when a feature first calls it
// instead of being linked into the program. The idle tray application then neither maps it
// nor pays for its dependencies at start: libcurl alone brings some twenty libraries (GnuTLS,
// Kerberos, LDAP, SSH...), whose constructors run and whose relocations are written as the
// program starts, several MiB of resident memory for a program that may not go online all day.
//
// The core keeps calling such a library by its functions' own names: a file of forwarding
// definitions (CurlCalls.cpp, DigestCalls.cpp) gives each one a body that looks the real
// function up in the library once, on the first call, and calls it.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace velory {

class OnDemandLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OnDemandLibrary {
public:
    // `soname`: the name the library is installed under ("libcurl.so.4"); a literal.
    explicit OnDemandLibrary(const char* soname) noexcept : soname_(soname) {}
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // The function `name` of the library, opening the library on the first call (from any
    // thread). Throws OnDemandLibraryError when the library or the function is missing (and
    // tries again at the next call). The library stays loaded for the rest of the process.
    void* symbol(const char* name);

    // Whether the library has been opened by this object.
    bool isLoaded() const noexcept { return handle_.load(std::memory_order_acquire) != nullptr; }

private:
    void* open();

    const char* soname_;
    std::atomic<void*> handle_{nullptr};
    std::mutex opening_;
};

// Defines the C function `name` to forward to the same function of `library` (an expression
// giving an OnDemandLibrary&), looked up on its first call. The parameter list names its
// parameters; the argument list passes them on: (CURL* a0), (a0). The definition stays inside
// the program (hidden): a library that the program links and that calls the same function (a
// test's HTTP server calling libcrypto) keeps calling the real one.
#define VELORY_ON_DEMAND_DEFINITION extern "C" [[gnu::visibility("hidden")]]
#define VELORY_FORWARD_ON_DEMAND(library, returnType, name, parameters, arguments)                   \
    VELORY_ON_DEMAND_DEFINITION returnType name parameters {                                        \
        using Function = returnType(*) parameters;                                                  \
        static const auto real = reinterpret_cast<Function>((library).symbol(#name));               \
        return real arguments;                                                                       \
    }

}  // namespace velory
