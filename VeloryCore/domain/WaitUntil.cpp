#include "VeloryCore/domain/WaitUntil.h"

namespace velory {

bool waitUntil(Clock& clock, Clock::Duration timeout, Clock::Duration pollInterval,
               const std::function<bool()>& condition, std::stop_token stop) {
    const Clock::MonotonicTime deadline = clock.now() + timeout;
    if (condition()) return true;
    for (;;) {
        const Clock::MonotonicTime now = clock.now();
        if (now >= deadline) return false;
        // Woken early by a stop request or not, the condition is evaluated next.
        clock.sleepUntil(now + pollInterval, stop);
        if (condition()) return true;
    }
}

}  // namespace velory
