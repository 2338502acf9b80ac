#include "velory/AppDelegate.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/tray/MenuBarView.h"
#include "velory/tray/Popover.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/TokenStyle.h"
#include "velory/app/Translations.h"
#include "velory/app/WindowManager.h"
#include "velory/platform/Updater.h"

#include "VeloryCore/support/Log.h"

#include <QApplication>
#include <QCursor>
#include <QLocale>

namespace velory::app {

AppDelegate::AppDelegate(AppServices& services, Shell shell, QObject* parent)
    : QObject(parent),
      services_(services),
      shell_(std::move(shell)),
      startup_({shell_.windowManager, shell_.shortcuts, shell_.makeModifierKeyMonitor}) {
    startup_.attach(services);
    shell_.windowManager.setPopoverCloser([this] { closePopover(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate() {
    shell_.windowManager.setPopoverCloser({});
    delete popover_.data();
}

void AppDelegate::prepareApplication(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("velory"));
    QApplication::setApplicationVersion(QStringLiteral(VELORY_VERSION));
    QApplication::setOrganizationName(QStringLiteral("velory"));
    // The installed desktop entry's name: desktops match the windows to its name and icon.
    QApplication::setDesktopFileName(QStringLiteral(VELORY_APP_ID));
    // A tray application keeps running with no window open: only Quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new TokenStyle);
}

void AppDelegate::installTranslation(QApplication& application) {
    for (auto& translator : loadTranslations(QLocale())) {
        QApplication::installTranslator(translator.get());
        translator.release()->setParent(&application);
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    log::logger("AppDelegate")->info("applicationDidFinishLaunching");
    installStatusItem();
    QMetaObject::invokeMethod(this, &AppDelegate::launchAppState, Qt::QueuedConnection);
}

void AppDelegate::launchAppState() {
    if (appState_) return;
    appState_ = std::make_unique<AppState>(services_);
    observeInputState();
}

void AppDelegate::applicationWillTerminate() {
    if (!appState_) return;
    if (HotkeyManager* hotkeys = appState_->hotkeyManager()) hotkeys->stop();
}

void AppDelegate::installStatusItem() {
    if (statusItem_) return;
    statusItem_ = new QSystemTrayIcon(this);
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A host may send only a context-menu request for any click; the popover is the menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
            reason == QSystemTrayIcon::MiddleClick)
            togglePopover();
    });
    // The state at launch, before there is an AppState to follow.
    updateStatusItem(InputState::makeIdle());
    statusItem_->show();
}

void AppDelegate::observeInputState() {
    updateStatusItem(appState_->inputState());
    // Every change asks for one refresh on a later turn, which shows the state current then:
    // several changes in one turn give a single refresh with the latest state.
    connect(appState_.get(), &AppState::inputStateChanged, this, [this] {
        if (refreshPending_) return;
        refreshPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshPending_ = false;
                updateStatusItem(appState_->inputState());
            },
            Qt::QueuedConnection);
    });
    // Template images follow the palette's text colour. Qt marks the signal deprecated in
    // favour of the ApplicationPaletteChange event, which only widgets, windows and the
    // application object receive; this object is none of them, and filtering the
    // application's events would see every event of every object.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(qApp, &QGuiApplication::paletteChanged, this, [this] { updateStatusItem(appState_->inputState()); });
    QT_WARNING_POP
}

QIcon AppDelegate::statusIcon(const MenuBarStatusDisplay& display) const {
    if (!display.image) return {};
    const QPalette palette = QApplication::palette();
    const QColor color = display.tint ? display.tint->resolve(palette) : palette.color(QPalette::WindowText);
    return SymbolImage::icon(display.image->symbol, color);
}

void AppDelegate::updateStatusItem(const InputState& state) {
    if (!statusItem_) return;
    ++statusItemUpdates_;
    const MenuBarStatusDisplay display = menuBarStatusDisplay(state);
    statusItem_->setIcon(statusIcon(display));
    statusItem_->setToolTip(display.label);
}

void AppDelegate::togglePopover() {
    if (!statusItem_ || !appState_) return;
    if (popover_ && popover_->isShown()) {
        popover_->close();
        return;
    }
    MenuBarEnvironment environment{*appState_,
                                   shell_.windowManager,
                                   *shell_.updater,
                                   shell_.accessibilityTrust,
                                   &shell_.shortcuts,
                                   shell_.quit ? shell_.quit : [manager = &shell_.windowManager] {
                                       // A running meeting is stopped and saved before the end.
                                       manager->closeSessionWindowsThen([] { QCoreApplication::quit(); });
                                   }};
    auto* popover = new Popover(new MenuBarView(std::move(environment)));
    connect(popover, &Popover::closed, this, &AppDelegate::popoverDidClose);
    // The closed one goes now, with any rebuild it still had queued.
    delete popover_.data();
    popover_ = popover;
    popover->showRelativeTo(statusItem_->geometry(), QCursor::pos());
}

void AppDelegate::closePopover() {
    if (popover_ && popover_->isShown()) popover_->close();
}

void AppDelegate::popoverDidClose() {
    if (!appState_) return;
    if (appState_->inputState().kind == InputState::error) appState_->setInputState(InputState::makeIdle());
    if (appState_->notice()) appState_->setNotice(std::nullopt);
}

}  // namespace velory::app
