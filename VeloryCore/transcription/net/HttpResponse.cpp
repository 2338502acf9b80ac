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
    const auto found = std::ranges::find_if(headers, sameName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

}  // namespace velory
