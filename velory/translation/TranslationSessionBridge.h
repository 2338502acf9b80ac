// TranslationSessionBridge: hands every session the translation engine makes to the live
// translation service. For each configuration the service takes on, new, changed or
// invalidated, it asks the backend for a session of that configuration and awaits the
// service's attach() with it; while the service has no configuration nothing happens. It
// draws nothing: a window keeps one next to its service for as long as translation should
// work.
//
// GUI thread. The service and the backend must outlive the bridge.
#pragma once

#include "velory/translation/LiveTranslationService.h"

#include <QObject>

#include <memory>

namespace velory::app {

class TranslationSessionBridge final : public QObject {
    Q_OBJECT

public:
    TranslationSessionBridge(LiveTranslationService& service, std::shared_ptr<TranslationBackend> backend,
                             QObject* parent = nullptr);

    // Sessions handed to the service so far, and those whose attach() has returned.
    int attachCount() const { return attachCount_; }
    int finishedAttachCount() const { return finishedAttachCount_; }

private:
    void provideSession();
    QCoro::Task<> attachSession(std::shared_ptr<TranslationSession> session);

    LiveTranslationService& service_;
    std::shared_ptr<TranslationBackend> backend_;
    int attachCount_ = 0;
    int finishedAttachCount_ = 0;
};

}  // namespace velory::app
