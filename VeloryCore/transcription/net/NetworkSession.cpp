#include "VeloryCore/transcription/net/NetworkSession.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/net/HttpSession.h"

#include <mutex>

namespace velory {
namespace {

struct SharedState {
    std::mutex mutex;
    std::shared_ptr<HttpSession> session;
    std::optional<Clock::WallTime> lastUsed;
};

SharedState& state() {
    static SharedState shared;
    return shared;
}

}  // namespace

std::shared_ptr<HttpSession> NetworkSession::shared() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Made inside the lock, so two first users cannot make two sessions.
    if (!s.session) s.session = HttpSession::make({.requestTimeout = NetworkSession::requestTimeout});
    return s.session;
}

void NetworkSession::markUsed(Clock::WallTime at) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.lastUsed = at;
}

std::optional<Clock::WallTime> NetworkSession::lastUsed() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.lastUsed;
}

std::shared_ptr<HttpSession> NetworkSession::makeFresh() {
    auto fresh = HttpSession::make({.requestTimeout = NetworkSession::requestTimeout});
    std::shared_ptr<HttpSession> previous;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        previous = std::exchange(s.session, fresh);
        s.lastUsed.reset();
    }
    // `previous` is released here, outside the lock: closing its idle connections may take a moment.
    return fresh;
}

bool NetworkSession::replaceIfIdle(Clock::WallTime now, Clock::Duration threshold) {
    Clock::Duration idle{};
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.lastUsed) return false;
        idle = now - *s.lastUsed;
        if (idle < threshold) return false;
    }
    makeFresh();
    log::logger("Proxy")->info("Shared session idle {}s; replaced it",
                               std::chrono::duration_cast<std::chrono::seconds>(idle).count());
    return true;
}

}  // namespace velory
