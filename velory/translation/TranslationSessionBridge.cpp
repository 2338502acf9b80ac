/*
 * Connects to configurationChanged and then calls provideSession() once itself, so a configuration
 * the service already had before the bridge existed gets a session too.
 */
#include "velory/translation/TranslationSessionBridge.h"

#include <QPointer>

namespace velory::app {

TranslationSessionBridge::TranslationSessionBridge(LiveTranslationService& service,
                                                   std::shared_ptr<TranslationBackend> backend, QObject* parent)
    : QObject(parent), service_(service), backend_(std::move(backend)) {
    connect(&service_, &LiveTranslationService::configurationChanged, this, &TranslationSessionBridge::provideSession);
    provideSession();
}

void TranslationSessionBridge::provideSession() {
    const std::optional<TranslationConfiguration>& configuration = service_.configuration();
    if (!configuration) return;
    // The task is not kept: attachSession() runs on by itself, and several may be waiting at once.
    attachSession(backend_->makeSession(*configuration));
}

QCoro::Task<> TranslationSessionBridge::attachSession(std::shared_ptr<TranslationSession> session) {
    const QPointer<TranslationSessionBridge> self(this);
    ++attachCount_;
    // The service outlives the bridge, and its attach() minds its own lifetime.
    QCoro::Task<> attached = service_.attach(std::move(session));
    co_await attached;
    // The bridge may be destroyed during the await, so its counter is touched only if it still
    // exists.
    if (self) ++finishedAttachCount_;
}

}  // namespace velory::app
