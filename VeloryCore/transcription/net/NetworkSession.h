// NetworkSession: the process-wide HttpSession that every cloud client takes when it is
// built without one of its own, with the time a reply last arrived on it. The connection
// warmer swaps it for a fresh one after 45 s of idleness (connections that sat that long
// are likely dead in some middlebox); the proxy provider swaps it after a stalled upload
// or a request timeout. Clients that took the old session keep using it until they are done.
//
// Static members only; callable from any thread. One mutex guards the shared session and
// its last-use time; it is never held while a request runs or while logging.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <chrono>
#include <memory>
#include <optional>

namespace velory {

class HttpSession;

class NetworkSession {
public:
    NetworkSession() = delete;

    static constexpr std::chrono::seconds requestTimeout{15};
    static constexpr std::chrono::seconds idleThreshold{45};

    // The shared session, made on first use.
    static std::shared_ptr<HttpSession> shared();
    // Records that a reply arrived on the shared session at `at`.
    static void markUsed(Clock::WallTime at);
    static std::optional<Clock::WallTime> lastUsed();
    // Makes a new session, installs it as the shared one with no last-use time, returns it.
    static std::shared_ptr<HttpSession> makeFresh();
    // Replaces the shared session when a reply arrived on it and `threshold` or more has
    // passed since; a session that never received a reply is never replaced.
    static bool replaceIfIdle(Clock::WallTime now, Clock::Duration threshold);
};

}  // namespace velory
