// ShortcutSettingsView: the settings tab of push-to-talk: the fixed key (the right Super
// key, drawn as a key cap; nothing in that row changes), the recorder of the additional
// shortcut, and the row of the permission that pasting needs.
//
// The recorder (a ShortcutRecorder with its clear button) edits the shortcut service's
// `pushToTalk` name: while it records, the service lets go of the current shortcut; a chord
// it records is stored only when the desktop lets the service register it, a cleared one is
// removed; the hotkey manager's handlers for that name make it work without anything from
// this tab. The line under the recorder says how to record, why a key was refused, or that
// the desktop holds the chord (then nothing stored changed), and also when the stored
// shortcut could not be registered at start.
//
// The recorder shows what the service has when the tab is made and each time it appears.
// The permission is read when the tab is made and again each time it appears; nothing
// watches it, so a grant made meanwhile shows the next time the tab is shown. The button
// opens the desktop's settings through the SettingsLink and looks at nothing afterwards.
//
// In a Wayland session no application can watch the right Super key, and the footer of the
// fixed key says what takes its place (the PushToTalkRoute): with the desktop portal, the
// recorded shortcut, bound by the desktop, and a row under the recorder with the trigger
// the desktop gave it (or that the user declined it, or that the desktop is still asking),
// with a button to the desktop's own page for it where the portal has one; without the
// portal, the desktops that offer it and the command a compositor's key binding can call.
// GUI thread.
#pragma once

#include "velory/dictation/ShortcutChordRule.h"
#include "velory/platform/DesktopShortcuts.h"
#include "velory/platform/KeyGrabber.h"
#include "velory/settings/SettingsForm.h"

namespace velory::app {

class AccessibilityTrust;
class GlobalShortcutService;
class SettingsLink;
class ShortcutRecorder;
class SymbolLabel;

// The permission row for the permission's state.
struct ShortcutPermissionRow {
    const char* symbol;
    const ColorToken* symbolColor;
    const char* textKey;
    bool showsButton;
};
ShortcutPermissionRow shortcutPermissionRow(bool granted);

// The line under the recorder: how to record, why a key is no shortcut, or why the desktop
// refused `chord`; empty when there is nothing to say.
struct ShortcutHint {
    QString text;
    const ColorToken* color;
};
ShortcutHint shortcutRecordingHint();
ShortcutHint shortcutRefusedKeyHint(ShortcutChordRule::Verdict verdict);
ShortcutHint shortcutRefusedChordHint(KeyGrabber::GrabResult result, QKeyCombination chord, bool stored);

// The line of the desktop's binding under the recorder (the portal route); empty without a
// recorded shortcut.
QString desktopTriggerText(const DesktopShortcuts& desktop, bool recorded);

class ShortcutSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    // `shortcuts` null: no recorder service (the recorder is disabled); `trust` null: never
    // trusted. Both, `settingsLink` and the route's DesktopShortcuts, must outlive the view.
    ShortcutSettingsView(GlobalShortcutService* shortcuts, AccessibilityTrust* trust, SettingsLink& settingsLink,
                         PushToTalkRoute route = {}, QWidget* parent = nullptr);
    ~ShortcutSettingsView() override;

    bool isAccessibilityGranted() const { return isAccessibilityGranted_; }
    void refreshAccessibilityStatus();
    void openAccessibilitySettings();

    QLabel* keyCap() const { return keyCap_; }
    ShortcutRecorder* recorder() const { return recorder_; }
    TokenLabel* recorderHint() const { return hint_; }
    SymbolLabel* permissionSymbol() const { return permissionSymbol_; }
    TokenLabel* permissionText() const { return permissionText_; }
    QPushButton* openSettingsButton() const { return openSettings_; }
    TokenLabel* fixedKeyFooter() const { return fixedFooter_; }
    // The portal route's row: the desktop's trigger and its configuration button.
    TokenLabel* desktopTrigger() const { return desktopTrigger_; }
    QPushButton* configureButton() const { return configure_; }
    // The command route's lines for a compositor's configuration.
    QLabel* commandLines() const { return commandLines_; }

protected:
    void pageAppeared() override;

private:
    void build();
    void recorded(QKeyCombination chord);
    void showStored();
    void showHint(const ShortcutHint& hint);
    void applyPermission();
    void showDesktopTrigger();

    GlobalShortcutService* shortcuts_;
    AccessibilityTrust* trust_;
    SettingsLink& settingsLink_;
    PushToTalkRoute route_;
    bool isAccessibilityGranted_;
    QLabel* keyCap_ = nullptr;
    ShortcutRecorder* recorder_ = nullptr;
    TokenLabel* hint_ = nullptr;
    SymbolLabel* permissionSymbol_ = nullptr;
    TokenLabel* permissionText_ = nullptr;
    QPushButton* openSettings_ = nullptr;
    TokenLabel* fixedFooter_ = nullptr;
    TokenLabel* desktopTrigger_ = nullptr;
    QPushButton* configure_ = nullptr;
    QLabel* commandLines_ = nullptr;
};

}  // namespace velory::app
