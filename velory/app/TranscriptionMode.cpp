/*
 * Maps each transcription mode to its stored text, its translated name and whether it can be used;
 * only the proxy mode depends on configuration.
 */
#include "velory/app/TranscriptionMode.h"

#include "VeloryCore/transcription/net/ServiceEndpoints.h"

namespace velory::app {

std::string_view TranscriptionMode::rawValue() const {
    switch (value) {
    case cloud: return "cloud";
    case local: return "local";
    case proxy: break;
    }
    return "proxy";
}

std::optional<TranscriptionMode> TranscriptionMode::fromRawValue(std::string_view text) {
    // Compares against rawValue() so that the stored texts are spelled in one place. The match is
    // exact: "cloud" is found, "Cloud" gives none.
    for (Value mode : allCases)
        if (TranscriptionMode(mode).rawValue() == text) return TranscriptionMode(mode);
    return std::nullopt;
}

const char* TranscriptionMode::localizationKey() const {
    switch (value) {
    case cloud: return "general.mode_cloud";
    case local: return "general.mode_local";
    case proxy: break;
    }
    return "general.mode_proxy";
}

QString TranscriptionMode::displayName() const { return qtTrId(localizationKey()); }

bool TranscriptionMode::isAvailable() const { return value != proxy || ProxyAPI::isConfigured(); }

const char* TranscriptionMode::unavailableReasonKey() const {
    // Null means the mode is available, so test the pointer before translating it.
    return isAvailable() ? nullptr : "mode.proxy_unavailable";
}

}  // namespace velory::app
