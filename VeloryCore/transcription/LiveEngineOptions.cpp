#include "VeloryCore/transcription/LiveEngineOptions.h"

namespace velory {

std::string_view LiveEngineKind::rawValue() const {
    switch (value) {
    case appleNative: return "appleNative";
    case whisperChunked: return "whisperChunked";
    }
    return {};
}

std::optional<LiveEngineKind> LiveEngineKind::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (LiveEngineKind(v).rawValue() == text) return LiveEngineKind(v);
    return std::nullopt;
}

std::vector<LiveEngineOption> LiveEngineAvailability::options(bool isMacOS26, bool speechAssetInstalled,
                                                              bool isOnline, bool hasLocalModel) {
    using Reason = LiveEngineOption::UnavailableReason;

    std::optional<Reason> nativeReason;
    if (!isMacOS26)
        nativeReason = Reason::requiresMacOS26;
    else if (!speechAssetInstalled)
        nativeReason = Reason::speechAssetNotInstalled;
    const LiveEngineOption native{.kind = LiveEngineKind::appleNative,
                                  .isAvailable = !nativeReason,
                                  .unavailableReason = nativeReason};

    const bool chunkedAvailable = isOnline || hasLocalModel;
    const LiveEngineOption chunked{
        .kind = LiveEngineKind::whisperChunked,
        .isAvailable = chunkedAvailable,
        .unavailableReason = chunkedAvailable ? std::nullopt : std::optional<Reason>(Reason::offlineAndNoLocalModel)};

    return {native, chunked};
}

std::optional<LiveEngineKind> LiveEngineAvailability::resolve(std::optional<LiveEngineKind> preferred,
                                                              const std::vector<LiveEngineOption>& options) {
    if (preferred) {
        for (const auto& option : options)
            if (option.kind == *preferred && option.isAvailable) return preferred;
    }
    for (const auto& option : options)
        if (option.isAvailable) return option.kind;
    return std::nullopt;
}

}  // namespace velory
