/*
 * Translates the input state into what the status icon shows: a label, an image looked up in the
 * icon folder, and a tint for recording and error. menuBarStatusDisplay() combines statusText()
 * with one image lookup per state. A symbol without a usable size yields no image, while the label
 * is set regardless.
 */
#include "velory/tray/MenuBarStatusDisplay.h"

namespace velory::app {
namespace {

std::optional<StatusImage> symbolImage(const QString& name, const QString& folder) {
    const QSize size = SymbolImage::naturalSize(name, folder);
    if (size.isEmpty()) return std::nullopt;
    return StatusImage{name, size};
}

}  // namespace

std::optional<StatusImage> menuBarIdleImage(const QString& iconFolder) {
    const QString idle = QStringLiteral("MenuBarIdle");
    // The dedicated idle image is shown at a fixed 18 by 18; only when the folder lacks it does
    // the waveform symbol step in, at its natural size, and that may be missing as well.
    if (!SymbolImage::path(idle, iconFolder).isEmpty()) return StatusImage{idle, QSize(18, 18)};
    return symbolImage(QStringLiteral("waveform"), iconFolder);
}

QString statusText(const InputState& state) {
    switch (state.kind) {
    case InputState::idle:
        //% "Ready"
        return qtTrId("status.idle");
    case InputState::recording:
        //% "Recording…"
        return qtTrId("status.recording");
    case InputState::processing:
        //% "Transcribing…"
        return qtTrId("status.processing");
    case InputState::completed:
        //% "Done"
        return qtTrId("status.completed");
    case InputState::error: break;
    }
    //% "Error: %1"
    return qtTrId("status.error %1").arg(state.message);
}

MenuBarStatusDisplay menuBarStatusDisplay(const InputState& state, const QString& iconFolder) {
    MenuBarStatusDisplay display;
    display.label = statusText(state);
    switch (state.kind) {
    case InputState::idle: display.image = menuBarIdleImage(iconFolder); break;
    case InputState::recording:
        display.image = symbolImage(QStringLiteral("mic.fill"), iconFolder);
        display.tint = &tokens::danger();
        break;
    case InputState::processing: display.image = symbolImage(QStringLiteral("ellipsis.circle"), iconFolder); break;
    case InputState::completed:
        display.image = symbolImage(QStringLiteral("checkmark.circle.fill"), iconFolder);
        break;
    case InputState::error:
        display.image = symbolImage(QStringLiteral("exclamationmark.triangle.fill"), iconFolder);
        // The display keeps a pointer to the token, not a resolved colour; states that set none
        // keep the default tint.
        display.tint = &tokens::danger();
        break;
    }
    return display;
}

}  // namespace velory::app
