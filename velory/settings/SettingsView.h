// SettingsView: the content of the settings window, a tab view of nine pages at a fixed
// 1000 × 520 (the window takes that size). Each tab has its title and symbol; the pages are
// made once, with the view, from the table of tabs() in order, and keep their state while
// the window is open. Closing the window ends the view; the next one starts on General with
// every page in its initial state.
//
// Adding a page: give its entry in tabs() a factory. A page derived from SettingsPage is told
// when it appears and disappears; a tab without a factory shows an empty page.
// GUI thread.
#pragma once

#include "velory/platform/DesktopShortcuts.h"

#include <QTabWidget>

#include <array>
#include <functional>
#include <memory>
#include <string_view>

namespace velory::app {

class AccessibilityTrust;
class AppState;
class GlobalShortcutService;
class SettingsLink;
class UrlOpener;

// The desktop's keyboard services that the shortcut and audio pages show: the permission
// that pasting needs and the service of the recorded shortcuts. Null: a desktop without
// them (never trusted, nothing to record into). Given ones must outlive the view.
struct SettingsDesktop {
    AccessibilityTrust* accessibilityTrust = nullptr;
    GlobalShortcutService* shortcuts = nullptr;
    PushToTalkRoute pushToTalkRoute = {};
};

// What the pages are built on.
struct SettingsContext {
    AppState& appState;
    UrlOpener& urlOpener;
    SettingsLink& settingsLink;
    SettingsDesktop desktop = {};
};

class SettingsView final : public QTabWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 520;

    using PageFactory = QWidget* (*)(const SettingsContext& context);
    struct Tab {
        const char* titleKey;
        const char* symbol;
        PageFactory makePage;  // null: an empty page for now
    };
    static const std::array<Tab, 9>& tabs();

    // `urlOpener` and `settingsLink` null: the desktop's. Given ones must outlive the view.
    explicit SettingsView(AppState& appState, UrlOpener* urlOpener = nullptr, SettingsLink* settingsLink = nullptr,
                          QWidget* parent = nullptr);
    SettingsView(AppState& appState, SettingsDesktop desktop, UrlOpener* urlOpener = nullptr,
                 SettingsLink* settingsLink = nullptr, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Brings the tab of `titleKey` to the front; an unknown key changes nothing.
    void showTab(std::string_view titleKey);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTabIcons();

    std::unique_ptr<UrlOpener> ownOpener_;
    std::unique_ptr<SettingsLink> ownSettingsLink_;
    bool applyingIcons_ = false;
};

}  // namespace velory::app
