// AppDelegate: the application's outermost shell. It owns, for the whole run, the one
// AppState, the updater, the tray icon and the popover most recently shown. The tray icon
// mirrors the dictation state (menuBarStatusDisplay); activating it, or a tray host's
// context-menu request, toggles the popover, which holds every action including Quit, so
// the icon has no menu of its own. Closing the popover resets a shown error to idle and
// clears the notice. When the application is about to quit, the hotkey manager is stopped.
//
// The icon comes first: applicationDidFinishLaunching shows it in the idle state, and the
// AppState, whose initializer waits on services (the keyring, the transcript database, the
// sound server, the model files), is made on the next turn of the event loop. Until then the
// popover cannot open and no hotkey is registered; launched() says when the AppState exists.
//
// The program makes one after its AppServices and desktop services and keeps it until the
// event loop ends; the AppState is destroyed with it, before the services. Qt's text
// widgets already give Ctrl+X, C, V and A in every window, so there is no Edit menu to
// install. GUI thread only.
#pragma once

#include "velory/tray/MenuBarStatusDisplay.h"
#include "velory/tray/Popover.h"
#include "velory/app/StartupSequence.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace velory::app {

class AccessibilityTrust;
class AppState;
struct AppServices;
class GlobalShortcutService;
class ModifierKeyMonitor;
class Updater;
class WindowManager;

class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // The desktop services the shell works with; all but the updater outlive the delegate.
    struct Shell {
        WindowManager& windowManager;
        AccessibilityTrust& accessibilityTrust;
        GlobalShortcutService& shortcuts;
        // The hotkey manager's right-Super monitor; null: none (the shortcut still works).
        std::function<std::unique_ptr<ModifierKeyMonitor>()> makeModifierKeyMonitor;
        std::unique_ptr<Updater> updater;
        // Quit's action; by default the application's quit.
        std::function<void()> quit{};
    };

    // The AppState is made by applicationDidFinishLaunching's next turn.
    AppDelegate(AppServices& services, Shell shell, QObject* parent = nullptr);
    ~AppDelegate() override;

    // What the program's entry does before anything else: only Quit ends the program; the
    // names that locate the settings.
    static void prepareApplication(QApplication& application);
    // The texts in the current language (English when there is no translation for it).
    static void installTranslation(QApplication& application);

    // Logs the launch, shows the tray icon and hands the making of the AppState (whose
    // initializer schedules the start-up work) to the next turn of the event loop.
    void applicationDidFinishLaunching();
    // Stops the hotkey manager; connected to the application's aboutToQuit.
    void applicationWillTerminate();

    // Opens the popover, or closes the one shown.
    void togglePopover();
    // Resets a shown error to idle and clears the notice.
    void popoverDidClose();
    void closePopover();

    // Valid once launched().
    AppState& appState() const { return *appState_; }
    bool launched() const { return appState_ != nullptr; }
    StartupSequence& startupSequence() { return startup_; }
    Updater& updater() const { return *shell_.updater; }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    Popover* popover() const { return popover_.data(); }
    // How many times the tray icon was refreshed (for tests of the once-per-turn rule).
    int statusItemUpdates() const { return statusItemUpdates_; }

private:
    void launchAppState();
    void installStatusItem();
    void observeInputState();
    void updateStatusItem(const InputState& state);
    QIcon statusIcon(const MenuBarStatusDisplay& display) const;

    AppServices& services_;
    Shell shell_;
    StartupSequence startup_;
    std::unique_ptr<AppState> appState_;
    QSystemTrayIcon* statusItem_ = nullptr;
    QPointer<Popover> popover_;
    bool refreshPending_ = false;
    int statusItemUpdates_ = 0;
};

}  // namespace velory::app
