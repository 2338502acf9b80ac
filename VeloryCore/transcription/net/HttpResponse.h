// HttpResponse: the final reply to one request (interim 1xx replies are dropped).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velory {

struct HttpResponse {
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;                                          // bytes as received

    // Whether a status line was received at all.
    bool isHttp() const { return statusCode >= 100 && statusCode <= 999; }
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // The value of the header of that name (compared without regard to ASCII case); a
    // header sent on several lines gives its values joined by ", ", in arrival order.
    std::optional<std::string> header(std::string_view name) const;

    bool operator==(const HttpResponse&) const = default;
};

}  // namespace velory
