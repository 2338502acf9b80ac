// The decisions of the AI correction tab as plain values: whether the toggle can be used,
// why correction cannot run, and how the mode rows and the custom instruction are drawn.
// Everything follows from AppState and the language-model port at the moment of asking.
//
// Pure functions; GUI thread for the AppState overloads.
#pragma once

#include "velory/app/TranscriptionMode.h"

#include "VeloryCore/domain/CorrectionMode.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string_view>

namespace velory {
class LanguageModelService;
}

namespace velory::app {

class AppState;

// Opacity of a dimmed part of the tab.
inline constexpr double kDimmedOpacity = 0.5;

struct CorrectionTabState {
    bool toggleEnabled = true;
    // The localization key of the reason, shown only while correction is unavailable.
    std::optional<std::string_view> reasonKey;
    bool modeRowsEnabled = true;
    double modeRowsOpacity = 1.0;
    bool editorEnabled = false;
    double editorOpacity = 1.0;

    bool operator==(const CorrectionTabState&) const = default;
};

// Why correction cannot run with `engine`: on the on-device engine, the absence of any
// on-device model on this desktop, else the model's own reason; on the cloud engine, the
// missing credential of the mode (the service key in proxy mode, the Groq key otherwise).
std::string_view correctionUnavailableReason(CorrectionEngine engine, TranscriptionMode mode,
                                             const LanguageModelService& model);

struct CorrectionTabInputs {
    bool available = false;  // AppState::isCorrectionAvailable
    bool enabled = false;
    CorrectionEngine engine = CorrectionEngine::cloud;
    CorrectionMode mode = CorrectionMode::cleanup;
    TranscriptionMode transcriptionMode = TranscriptionMode::proxy;
};
CorrectionTabState correctionTabState(const CorrectionTabInputs& inputs, const LanguageModelService& model);
CorrectionTabState correctionTabState(const AppState& appState);

// The folder as the footer names it: the real path, with the home folder written "~".
QString displayedFolder(const std::filesystem::path& folder, const QString& home);

// The placeholder shows only while the instruction is exactly empty; white space is text.
inline bool showsCustomPlaceholder(std::string_view instruction) { return instruction.empty(); }

}  // namespace velory::app
