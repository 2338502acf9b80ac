// The upload stall watchdog: a request whose body stops moving fails fast with
// UploadStalledError instead of waiting for the request timeout, so the caller can retry
// at once on a fresh connection. Once the whole body has gone out only the ordinary
// request timeout applies while the server works.
//
// The transfer loop of HttpSession feeds the tracker from curl's progress callback and
// asks it at every check, all on the thread that runs the transfer.
#pragma once

#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/net/HttpResponse.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace velory {

class HttpSession;
struct HttpRequest;

class UploadStalledError : public std::runtime_error {
public:
    UploadStalledError() : std::runtime_error("The upload stopped making progress.") {}
};

// How far an upload has come, and the rule that calls it stalled.
struct UploadProgressTracker {
    std::int64_t expectedBytes = 0;
    Clock::Duration stallTimeout{};
    Clock::MonotonicTime lastProgress{};
    std::int64_t bytesSent = 0;

    // The check period for a stall timeout: a sixth of it, never more than 0.25 s, so a
    // stall is seen at most one period after the timeout has passed.
    static Clock::Duration checkInterval(Clock::Duration stallTimeout) {
        return std::min<Clock::Duration>(stallTimeout / 6, std::chrono::milliseconds(250));
    }

    // A running total from the transfer; totals that repeat or go down are no progress.
    void recordSent(std::int64_t totalSent, Clock::MonotonicTime now) {
        if (totalSent > bytesSent) {
            bytesSent = totalSent;
            lastProgress = now;
        }
    }
    bool isComplete() const { return bytesSent >= expectedBytes; }
    bool isStalled(Clock::MonotonicTime now) const { return !isComplete() && now - lastProgress >= stallTimeout; }

    bool operator==(const UploadProgressTracker&) const = default;
};

// Sends `request` on `session` while watching its upload: throws UploadStalledError when
// no body byte has gone out for `stallTimeout` (counted from the start, so a connection
// that never opens stalls too), else returns the reply or throws what the session throws.
HttpResponse dataWithStallWatchdog(HttpSession& session, const HttpRequest& request, Clock::Duration stallTimeout,
                                   std::stop_token stop = {});

}  // namespace velory
