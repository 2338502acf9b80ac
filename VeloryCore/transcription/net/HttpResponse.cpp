#include "VeloryCore/transcription/net/HttpResponse.h"

#include <algorithm>
#include <cctype>

namespace velory {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const auto sameName = [name](const std::pair<std::string, std::string>& field) {
        return std::ranges::equal(field.first, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    // A field sent on several lines means the same as one line with the values joined by
    // commas (a service may add one "Server-Timing" line per stage).
    std::optional<std::string> value;
    for (const auto& field : headers) {
        if (!sameName(field)) continue;
        if (value)
            *value += ", " + field.second;
        else
            value = field.second;
    }
    return value;
}

}  // namespace velory
