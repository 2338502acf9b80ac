#include "VeloryCore/platform/whisper/OpenMpWaitPolicy.h"

#include <cstdlib>

#include <unistd.h>

namespace velory::whisper {
namespace {

bool setBeforeLibraries = false;

void passiveUnlessSet(int, char**, char**) {
    setBeforeLibraries = ::setenv("OMP_WAIT_POLICY", "PASSIVE", /*overwrite=*/0) == 0;
}

}  // namespace

// The dynamic loader runs the program's .preinit_array before the constructors of every
// shared library, libgomp's among them, so the variable is in place when libgomp reads it
// and no restart is needed. The C library's own start-up then puts back the environment it
// was given, so main() sets the variable again for the processes it starts. The entry is
// linked into a program that calls ensurePassiveOpenMpWaiting.
[[gnu::section(".preinit_array"), gnu::used]] void (*const kPassiveOpenMpWaiting)(int, char**, char**) =
    passiveUnlessSet;

void ensurePassiveOpenMpWaiting(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    if (setBeforeLibraries) {
        ::setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
        return;
    }
    if (::setenv("OMP_WAIT_POLICY", "PASSIVE", 0) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Still here: the restart failed. Run on with libgomp's default.
}

}  // namespace velory::whisper
