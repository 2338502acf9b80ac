#include "VeloryCore/transcription/ProxyErrorCode.h"

namespace velory {

std::string_view ProxyErrorCode::rawValue() const {
    switch (value) {
        case quotaExceeded: return "quota_exceeded";
        case correctionQuotaExceeded: return "correction_quota_exceeded";
        case rateLimited: return "rate_limited";
        case unsupportedModel: return "unsupported_model";
    }
    return {};
}

std::optional<ProxyErrorCode> ProxyErrorCode::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (ProxyErrorCode(v).rawValue() == text) return ProxyErrorCode(v);
    return std::nullopt;
}

bool ProxyErrorCode::isFinal() const { return value != rateLimited && value != unsupportedModel; }

}  // namespace velory
