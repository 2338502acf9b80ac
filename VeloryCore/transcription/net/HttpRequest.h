// HttpRequest: one request as the network layer sends it. A plain value; the body is held
// in memory (dictation uploads are short).
#pragma once

#include "VeloryCore/support/Clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velory {

struct HttpRequest {
    std::string method = "GET";  // "GET", "HEAD", "POST"...
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    // The longest time the exchange may go without a byte moving in either direction,
    // connecting included; none: the session's request timeout.
    std::optional<Clock::Duration> timeout;

    bool operator==(const HttpRequest&) const = default;
};

}  // namespace velory
