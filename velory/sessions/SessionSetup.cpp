/*
 * Supplies session controllers with their optional services, using null for what the application
 * lacks, and connects the triggers that refresh their engine choices.
 */
#include "velory/sessions/SessionSetup.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/app/NetworkMonitor.h"

#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"

#include <QGuiApplication>
#include <QWindow>

namespace velory::app {

std::unique_ptr<LiveTranslationService> makeSessionTranslation(AppState& appState) {
    AppServices& services = appState.services();
    // A backend that is present but unavailable is treated like a missing one.
    if (!services.translation || !services.translation->isAvailable()) return nullptr;
    return std::make_unique<LiveTranslationService>(*services.pool);
}

std::shared_ptr<SpeechLocaleReservations> makeSpeechReservations(AppState& appState) {
    const auto& recognition = appState.services().speechRecognition;
    return recognition ? std::make_shared<SpeechLocaleReservations>(recognition) : nullptr;
}

void refreshOnEngineTriggers(QObject& owner, AppState& appState, std::function<void()> refresh) {
    // With `owner` as the context, Qt drops the connection when it is destroyed, so `refresh` may
    // refer to it.
    QObject::connect(&appState.networkMonitor(), &NetworkMonitor::isConnectedChanged, &owner,
                     [refresh](bool) { refresh(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::focusWindowChanged, &owner, [refresh](QWindow* window) {
            // The window is null when focus leaves the application; that needs no refresh.
            if (window) refresh();
        });
}

}  // namespace velory::app
