// Cancellation of long core work goes through std::stop_token. Work that notices a stop
// request throws CancellationError, so callers can tell a cancelled operation from a
// failed one.
#pragma once

#include <stdexcept>
#include <stop_token>

namespace velory {

class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

inline void throwIfStopRequested(const std::stop_token& token) {
    if (token.stop_requested()) throw CancellationError();
}

}  // namespace velory
