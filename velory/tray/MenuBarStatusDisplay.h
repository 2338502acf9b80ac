// What the tray icon shows for a dictation state: its symbol, its tint and its label (the
// tooltip), and the idle image. Pure functions of the state and of the icon resources;
// the label is translated in the current language. GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"
#include "velory/app/InputState.h"
#include "velory/ui/SymbolImage.h"

#include <QSize>
#include <QString>

#include <optional>

namespace velory::app {

// A symbol and the size to draw it at.
struct StatusImage {
    QString symbol;
    QSize size;

    bool operator==(const StatusImage&) const = default;
};

struct MenuBarStatusDisplay {
    std::optional<StatusImage> image;  // absent: the symbol is missing, the icon shows none
    const ColorToken* tint = nullptr;  // null: the palette's text colour
    QString label;
};

// The table: idle → the idle image, no tint, "status.idle"; recording → "mic.fill" in
// danger; processing → "ellipsis.circle"; completed → "checkmark.circle.fill"; error →
// "exclamationmark.triangle.fill" in danger with "status.error %1" and the message.
MenuBarStatusDisplay menuBarStatusDisplay(const InputState& state,
                                          const QString& iconFolder = QString::fromLatin1(SymbolImage::kResourceFolder));

// "MenuBarIdle" at 18 × 18; without it the "waveform" symbol at its own size; else none.
std::optional<StatusImage> menuBarIdleImage(const QString& iconFolder = QString::fromLatin1(SymbolImage::kResourceFolder));

// The state's text, as the tooltip and the popover's header show it.
QString statusText(const InputState& state);

}  // namespace velory::app
