// ShortcutSettingsView: the settings tab of push-to-talk: the fixed key (the right Super
// key, drawn as a key cap; nothing in that row changes), the recorder of the additional
// shortcut, and the row of the permission that pasting needs.
//
// The recorder is a QKeySequenceEdit with its clear button on the shortcut service's
// `pushToTalk` name: a shortcut is stored by the service as soon as the recorder ends its
// recording (a short pause after the last key), a cleared one is removed; the hotkey manager's handlers for that name make it work without anything from
// this tab. A shortcut is one chord, so only the first chord recorded is kept.
//
// The permission is read when the tab is made and again each time it appears; nothing
// watches it, so a grant made meanwhile shows the next time the tab is shown. The button
// opens the desktop's settings through the SettingsLink and looks at nothing afterwards.
// GUI thread.
#pragma once

#include "velory/settings/SettingsForm.h"

class QKeySequenceEdit;

namespace velory::app {

class AccessibilityTrust;
class GlobalShortcutService;
class SettingsLink;
class SymbolLabel;

// The permission row for the permission's state.
struct ShortcutPermissionRow {
    const char* symbol;
    const ColorToken* symbolColor;
    const char* textKey;
    bool showsButton;
};
ShortcutPermissionRow shortcutPermissionRow(bool granted);

class ShortcutSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    // `shortcuts` null: no recorder service (the recorder is disabled); `trust` null: never
    // trusted. Both, and `settingsLink`, must outlive the view.
    ShortcutSettingsView(GlobalShortcutService* shortcuts, AccessibilityTrust* trust, SettingsLink& settingsLink,
                         QWidget* parent = nullptr);
    ~ShortcutSettingsView() override;

    bool isAccessibilityGranted() const { return isAccessibilityGranted_; }
    void refreshAccessibilityStatus();
    void openAccessibilitySettings();

    QLabel* keyCap() const { return keyCap_; }
    QKeySequenceEdit* recorder() const { return recorder_; }
    SymbolLabel* permissionSymbol() const { return permissionSymbol_; }
    TokenLabel* permissionText() const { return permissionText_; }
    QPushButton* openSettingsButton() const { return openSettings_; }

protected:
    void pageAppeared() override { refreshAccessibilityStatus(); }

private:
    void build();
    void recorded(const QKeySequence& sequence);
    void applyPermission();

    GlobalShortcutService* shortcuts_;
    AccessibilityTrust* trust_;
    SettingsLink& settingsLink_;
    bool isAccessibilityGranted_;
    QLabel* keyCap_ = nullptr;
    QKeySequenceEdit* recorder_ = nullptr;
    SymbolLabel* permissionSymbol_ = nullptr;
    TokenLabel* permissionText_ = nullptr;
    QPushButton* openSettings_ = nullptr;
};

}  // namespace velory::app
