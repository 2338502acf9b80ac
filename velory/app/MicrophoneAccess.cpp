#include "velory/app/MicrophoneAccess.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace velory::app {

QCoro::Task<bool> requestMicrophoneAccess(MicrophonePermission& permission) {
    switch (permission.status()) {
        case MicrophoneAuthorization::authorized: co_return true;
        case MicrophoneAuthorization::denied:
        case MicrophoneAuthorization::restricted: co_return false;
        case MicrophoneAuthorization::notDetermined: break;
    }
    // The platform answers on a thread of its own; the future brings the answer back to
    // the thread that awaits it.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    permission.request([promise](bool granted) {
        promise->addResult(granted);
        promise->finish();
    });
    co_return co_await answer;
}

}  // namespace velory::app
