#include "velory/AppDelegate.h"
#include "velory/AppServices.h"
#include "velory/DesktopServices.h"
#include "velory/GlobalShortcutService.h"
#include "velory/MeetingView.h"
#include "velory/MonologueView.h"
#include "velory/WindowManager.h"
#include "velory/history/HistoryView.h"
#include "velory/platform/PlatformServices.h"
#include "velory/platform/linux/PackageManagerUpdater.h"
#include "velory/settings/SettingsView.h"

#include "VeloryCore/platform/whisper/OpenMpWaitPolicy.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    using namespace velory::app;
    velory::whisper::ensurePassiveOpenMpWaiting(argv);
    QApplication application(argc, argv);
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
    windowManager.setContentFactory(WindowKind::settings,
                                    [](AppState& appState) { return new SettingsView(appState); });
    windowManager.setContentFactory(WindowKind::meeting, [](AppState& appState) { return new MeetingView(appState); });
    windowManager.setContentFactory(WindowKind::monologue,
                                    [](AppState& appState) { return new MonologueView(appState); });

    AppDelegate::Shell shell{windowManager, desktop.accessibilityTrust(), shortcuts,
                             [&desktop] { return desktop.makeModifierKeyMonitor(); },
                             std::make_unique<PackageManagerUpdater>(), /*quit: the application's own*/ {}};
    AppDelegate delegate(services, std::move(shell));
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
