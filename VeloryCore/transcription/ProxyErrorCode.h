// ProxyErrorCode: the machine-readable reasons the proxy service gives when it refuses a
// request. A final code means that asking again, or asking another provider, cannot help;
// chains and chunk retries stop on it. Read one out of an error with
// GroqAPIError::proxyErrorCode().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velory {

struct ProxyErrorCode {
    enum Value : std::uint8_t { quotaExceeded, correctionQuotaExceeded, rateLimited, unsupportedModel };
    constexpr ProxyErrorCode(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 4> allCases{quotaExceeded, correctionQuotaExceeded, rateLimited,
                                                   unsupportedModel};
    // The service's own spelling ("quota_exceeded", ...).
    std::string_view rawValue() const;
    // Exact, case-sensitive; unknown text gives none.
    static std::optional<ProxyErrorCode> fromRawValue(std::string_view text);
    // False only for rateLimited and unsupportedModel.
    bool isFinal() const;
    Value value;
};

}  // namespace velory
