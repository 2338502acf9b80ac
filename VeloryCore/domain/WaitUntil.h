// waitUntil: polls a condition until it holds or a timeout passes. The app core uses it
// before pasting, to give the user a moment to release the modifier keys.
//
// A blocking call: run it on a worker thread, never the GUI thread. The condition is
// evaluated on the calling thread. A stop request does not abort the wait: it only ends
// the sleeps at once, so the condition is then polled without pause until the deadline,
// and the result follows the same rules.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <functional>
#include <stop_token>

namespace velory {

// True when the condition held, false when the timeout passed first. The condition is
// evaluated once more after the final sleep, so one that turns true during it still counts.
// A timeout of zero evaluates the condition exactly once.
bool waitUntil(Clock& clock, Clock::Duration timeout, Clock::Duration pollInterval,
               const std::function<bool()>& condition, std::stop_token stop = {});

}  // namespace velory
