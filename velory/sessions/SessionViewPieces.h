// The parts of a session window that hang off its controller the same way for a meeting and
// a monologue: the live-engine picker and the translation picker in the header, the bridge
// that hands the session's text to the translation service, and the translation error
// banner over the content. The translation parts are made only when the controller has a
// translation service. GUI thread.
#pragma once

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/sessions/LiveEnginePicker.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/translation/TranslationErrorBanner.h"
#include "velory/translation/TranslationPicker.h"
#include "velory/translation/TranslationSessionBridge.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include <string>

namespace velory::app {

template <typename Controller>
LiveEnginePicker* makeLiveEnginePicker(Controller& controller, QWidget* parent) {
    return new LiveEnginePicker({[&controller](LiveEngineKind kind) { controller.selectEngine(kind); },
                                 [&controller](const std::string& id) { controller.selectAppleLocale(id); },
                                 [&controller](const std::string& code) { controller.selectWhisperLanguage(code); }},
                                parent);
}

struct SessionTranslationParts {
    TranslationPicker* picker = nullptr;
    TranslationSessionBridge* bridge = nullptr;
};

// The picker goes into `header`, the bridge belongs to `window`.
template <typename Controller>
SessionTranslationParts makeSessionTranslationParts(Controller& controller, QWidget* header, QObject* window) {
    LiveTranslationService* service = controller.translationService();
    if (!service) return {};
    AppServices& services = controller.appState().services();
    return {new TranslationPicker(*service, services.translation, *services.pool, controller.translationSourceCode(),
                                  header),
            new TranslationSessionBridge(*service, services.translation, window)};
}

template <typename Controller>
TranslationErrorBanner* makeSessionTranslationBanner(Controller& controller, QWidget* parent) {
    LiveTranslationService* service = controller.translationService();
    if (!service) return nullptr;
    Controller* c = &controller;
    return TranslationErrorBanner::forService(
        *service, c->appState().services().translation, [c] { return c->translationSourceCode(); },
        [](const QUrl& url) { return QDesktopServices::openUrl(url); }, parent);
}

}  // namespace velory::app
