#include "VeloryCore/platform/whisper/OpenMpWaitPolicy.h"

#include <cstdlib>

#include <unistd.h>

namespace velory::whisper {

void ensurePassiveOpenMpWaiting(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    if (::setenv("OMP_WAIT_POLICY", "PASSIVE", 0) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Still here: the restart failed. Run on with libgomp's default.
}

}  // namespace velory::whisper
