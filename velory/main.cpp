#include "velory/AppDelegate.h"
#include "velory/app/AppServices.h"
#include "velory/app/DesktopServices.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/translation/LanguageSettingsLink.h"
#include "velory/sessions/MeetingView.h"
#include "velory/sessions/MonologueView.h"
#include "velory/tasks/SanitizerHandOver.h"
#include "velory/app/WindowManager.h"
#include "velory/history/HistoryView.h"
#include "velory/platform/PlatformServices.h"
#include "velory/platform/dbus/PushToTalkCommand.h"
#include "velory/platform/linux/PackageManagerUpdater.h"
#include "velory/settings/SettingsView.h"
#include "velory/setup/SetupPages.h"
#include "velory/setup/SetupView.h"

#include "VeloryCore/platform/whisper/OpenMpWaitPolicy.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>

#include <memory>

int main(int argc, char** argv) {
    using namespace velory::app;
    // A compositor's key binding: hand the key to the running instance and end, without a
    // window system or any of the application's services.
    if (const auto action = pushToTalkCommand(argc, argv)) {
        QCoreApplication command(argc, argv);
        QTextStream errors(stderr);
        return forwardPushToTalk(*action, QDBusConnection::sessionBus(), errors);
    }
    velory::whisper::ensurePassiveOpenMpWaiting(argv);
    QApplication application(argc, argv);
    announceEventHandOvers(application);
    AppDelegate::prepareApplication(application);
    AppDelegate::installTranslation(application);

    // Made here, in the order they depend on each other, and destroyed in reverse: the
    // delegate (and with it the AppState) goes before the services it was built on.
    PlatformServices desktop;
    AppServices services = AppServices::linuxDesktop();
    services.makeNetworkReachability = [&desktop] { return desktop.makeNetworkReachability(); };
    services.desktop = DesktopServices::fromPlatform(desktop, *services.taskClock);
    GlobalShortcutService shortcuts(*services.settings, desktop.keyGrabber());
    WindowManager windowManager;
    windowManager.setContentFactory(WindowKind::history, [](AppState& state) { return new HistoryView(state); });
    windowManager.setContentFactory(WindowKind::settings, [&desktop, &shortcuts](AppState& appState) {
        return new SettingsView(appState,
                                SettingsDesktop{&desktop.accessibilityTrust(), &shortcuts, desktop.pushToTalkRoute()});
    });
    windowManager.setContentFactory(WindowKind::meeting, [](AppState& appState) { return new MeetingView(appState); });
    windowManager.setContentFactory(WindowKind::setup, [&desktop](AppState& appState) {
        auto* view = new SetupView(appState, desktop.accessibilityTrust());
        view->accessibilityPage()->showPushToTalkRoute(desktop.pushToTalkRoute().kind);
        return view;
    });
    windowManager.setContentFactory(WindowKind::monologue,
                                    [](AppState& appState) { return new MonologueView(appState); });

    AppDelegate::Shell shell{windowManager, desktop.accessibilityTrust(), shortcuts,
                             [&desktop] { return desktop.makeModifierKeyMonitor(); },
                             std::make_unique<PackageManagerUpdater>(), /*quit: the application's own*/ {}};
    AppDelegate delegate(services, std::move(shell));
    // The translation banner's settings button leads to our own settings window, where the
    // on-device model that translates is kept.
    LanguageSettingsLink languageSettings([&] {
        windowManager.showSettings(delegate.appState());
        if (auto* window = windowManager.window(WindowKind::settings))
            if (auto* view = window->findChild<SettingsView*>()) view->showTab("settings.tab_engine");
    });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
