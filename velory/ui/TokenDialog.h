// TokenDialog: the look of the application's buttons and alerts, drawn from the design
// tokens so a dialog reads like the windows it belongs to. A token button is a rounded
// rectangle in monoLabel, bordered on the surface colour or filled with a tint behind white
// text. applyDialogTokens gives a message box the windows' fonts (monoSubheadline for its
// message, monoBody for the informative text), their surface and ink colours, margins of
// kDialogMargin around its content and token buttons: the accepting or destructive one
// filled (accent or danger), the others bordered. Call it after the buttons were added and
// before the box is shown. GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"

#include <QString>

#include <optional>

class QMessageBox;
class QPalette;

namespace velory::app {

inline constexpr int kDialogMargin = 24;

// A style sheet for one QPushButton in the token look, resolved for `appearance`; `tint`
// fills it (white text), otherwise it is bordered. `small` has less padding.
QString tokenButtonStyleSheet(const QPalette& appearance, const std::optional<ColorToken>& tint, bool small = false);

void applyDialogTokens(QMessageBox& box);

}  // namespace velory::app
