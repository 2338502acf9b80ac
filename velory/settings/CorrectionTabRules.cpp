#include "velory/settings/CorrectionTabRules.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"

#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/platform/LanguageModelService.h"

namespace velory::app {

std::string_view correctionUnavailableReason(CorrectionEngine engine, TranscriptionMode mode,
                                             const LanguageModelService& model) {
    if (engine == CorrectionEngine::onDevice) {
        if (!model.hasOnDeviceModel()) return "correction.ondevice_requires_macos26";
        return FoundationModelsCorrectionProvider::unavailabilityReason(model).value_or("correction.ondevice_unavailable");
    }
    // The cloud engine runs on the credential of the transcription mode.
    return mode == TranscriptionMode::proxy ? "correction.needs_service_key" : "correction.needs_groq_key";
}

CorrectionTabState correctionTabState(const CorrectionTabInputs& inputs, const LanguageModelService& model) {
    CorrectionTabState state;
    // Correction already on stays switchable off, even when it can no longer run.
    state.toggleEnabled = inputs.available || inputs.enabled;
    if (!inputs.available) state.reasonKey = correctionUnavailableReason(inputs.engine, inputs.transcriptionMode, model);
    state.modeRowsEnabled = inputs.enabled;
    state.modeRowsOpacity = inputs.enabled ? 1.0 : kDimmedOpacity;
    const bool custom = inputs.mode == CorrectionMode::custom;
    state.editorEnabled = inputs.enabled && custom;
    state.editorOpacity = custom ? 1.0 : kDimmedOpacity;
    return state;
}

CorrectionTabState correctionTabState(const AppState& appState) {
    return correctionTabState({appState.isCorrectionAvailable(), appState.correctionEnabled(),
                               appState.correctionEngine(), appState.correctionMode(), appState.selectedMode()},
                              *appState.services().languageModel);
}

QString displayedFolder(const std::filesystem::path& folder, const QString& home) {
    const QString path = QString::fromStdString(folder.lexically_normal().string());
    if (home.isEmpty() || home == QStringLiteral("/")) return path;
    const QString prefix = home.endsWith(u'/') ? home : home + u'/';
    if (path.startsWith(prefix)) return QStringLiteral("~/") + path.mid(prefix.size());
    return path;
}

}  // namespace velory::app
