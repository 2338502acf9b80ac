// AppState's queries of the live engines offered to meetings and monologues.
#include "velory/app/AppState.h"

#include "velory/app/AppServices.h"
#include "velory/tasks/PoolTask.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/transcription/SpeechAssetManager.h"

#include <QCoroFuture>
#include <QPointer>

#include <algorithm>

namespace velory::app {

// Asks the pool whether the speech asset is installed, then combines that with the network and
// model state read on resuming. With no available speech service the pool is skipped and
// assetInstalled stays false.
QCoro::Task<std::vector<LiveEngineOption>> AppState::liveEngineOptions() {
    const QPointer<AppState> self(this);
    // The worker's lambda holds its own reference to the service and a copy of the locale, so it
    // reads no AppState member while it runs.
    const std::shared_ptr<SpeechRecognitionService> speech = services_.speechRecognition;
    const bool hasLiveTranscriber = speech && speech->isAvailable();
    bool assetInstalled = false;
    if (hasLiveTranscriber) {
        QFuture<bool> asked = runOnPool(*services_.pool, [speech, locale = appleSpeechLocaleID_] {
            return SpeechAssetManager::isInstalled(*speech, locale);
        });
        // A query that throws counts as not installed, so the caller still gets a list.
        try {
            assetInstalled = co_await asked;
        } catch (...) {
            assetInstalled = false;
        }
        // The answer can come back after the state is gone (a window closed at quit).
        if (!self) co_return {};
    }
    // Members are read only past the check of self, since the wait may have outlived this object.
    const bool online = networkMonitor_->isConnected();
    const bool hasLocalModel = modelManager_->isSelectedModelDownloaded();
    co_return LiveEngineAvailability::options(hasLiveTranscriber, assetInstalled, online, hasLocalModel);
}

// Touches no member after the wait, so it needs no check of its own; an empty list passes through
// unchanged.
QCoro::Task<std::vector<LiveEngineOption>> AppState::nonAppleLiveEngineOptions() {
    std::vector<LiveEngineOption> options = co_await liveEngineOptions();
    std::erase_if(options, [](const LiveEngineOption& option) { return option.kind == LiveEngineKind::appleNative; });
    co_return options;
}

}  // namespace velory::app
