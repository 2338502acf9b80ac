// HttpRequest: one request as the network layer sends it. A plain value; the body is held
// in memory (dictation uploads are short).
#pragma once

#include "VeloryCore/support/Clock.h"

#include <chrono>
#include <cstdint>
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
    // connecting included.
    Clock::Duration timeout = std::chrono::seconds(15);

    bool operator==(const HttpRequest&) const = default;
};

}  // namespace velory
