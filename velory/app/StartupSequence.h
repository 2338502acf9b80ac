// StartupSequence: the start-up work that AppState's initializer hands on because it must
// not run inside it. The initializer calls scheduleStartupWork before it decides the
// first-launch offline fall-back and startLocaleRefresh after the model state (through the
// hooks attach() puts in AppServices); so, in order:
//   1. performDeferredSetup on the next turn of the event loop (the AppState held weakly):
//      the hotkey manager, the connection warming, the microphone question when it was never
//      asked (X11 has no paste-permission prompt to show);
//   2. showSetupIfNeeded 2.0 s later on the TaskClock: the setup window when setup was never
//      finished or the mode lacks what it needs;
//   5. refreshAppleSupportedLocales: the live speech service's locales, sorted by their
//      display names in the current language, off the GUI thread.
// The deferred setup always runs before the setup check. Each runs once per AppState.
//
// Made by the tray shell before the AppState, and outlives it. GUI thread.
#pragma once

#include <QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velory::app {

class AppState;
struct AppServices;
class GlobalShortcutService;
class ModifierKeyMonitor;
class WindowManager;

class StartupSequence final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        WindowManager& windowManager;
        GlobalShortcutService& shortcuts;
        // The hotkey manager's right-Super monitor.
        std::function<std::unique_ptr<ModifierKeyMonitor>()> makeModifierKeyMonitor;
    };

    explicit StartupSequence(Environment environment, QObject* parent = nullptr);
    ~StartupSequence() override;

    // Puts the two hooks into the services the AppState is made from.
    void attach(AppServices& services);

    // Steps 1 and 2, called by the initializer before the offline fall-back.
    void scheduleStartupWork(AppState& appState);
    // Step 5, called by the initializer last.
    void startLocaleRefresh(AppState& appState);

    void performDeferredSetup(AppState& appState);
    void showSetupIfNeeded(AppState& appState);
    static QCoro::Task<> refreshAppleSupportedLocales(QPointer<AppState> appState);

    // The identifiers in BCP 47 form, in ascending order of their display names in
    // `displayLocale` (numbers compared by value; the identifier itself where there is no
    // name); equal names keep their order. Any thread.
    static std::vector<std::string> sortedByDisplayName(const std::vector<std::string>& identifiers,
                                                        const QLocale& displayLocale);
    // The display name of an identifier in `displayLocale`, or the identifier itself when
    // the language has no name there.
    static QString displayName(const std::string& identifier, const QLocale& displayLocale);

    static constexpr std::chrono::milliseconds kSetupCheckDelay{2000};

private:
    Environment environment_;
};

}  // namespace velory::app
