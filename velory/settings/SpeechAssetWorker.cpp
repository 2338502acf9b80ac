/*
 * Runs a SpeechAssetManager's refreshes and downloads on one worker thread and mirrors its state
 * for the GUI thread. Calls become jobs through enqueue(), and run() takes them from the front one
 * at a time. What the manager signals meanwhile goes through publish() and apply() to the members
 * the getters read. The queue is guarded by mutex_; the job count, the failures and the mirrored
 * values are touched on the GUI thread only and need no lock.
 */
#include "velory/settings/SpeechAssetWorker.h"

#include "velory/app/ErrorMessages.h"
#include "velory/tasks/QueuedCall.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/transcription/SpeechAssetManager.h"

namespace velory::app {

SpeechAssetWorker::SpeechAssetWorker(std::shared_ptr<SpeechRecognitionService> service, std::shared_ptr<Clock> clock,
                                     std::string displayLocale, QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      clock_(std::move(clock)),
      manager_(std::make_unique<SpeechAssetManager>(service_, *clock_, std::move(displayLocale))) {
    // Connected before the thread starts, so no change is missed and the connections stay fixed
    // while the worker emits.
    for (Signal<>* changed :
         {&manager_->assetsChanged, &manager_->isDownloadingChanged, &manager_->downloadProgressChanged})
        changed->connect([this] { publish(); });
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SpeechAssetWorker::~SpeechAssetWorker() {
    thread_.request_stop();
    // The running job still uses manager_ and this object, so the members may go only after the
    // join.
    thread_.join();
}

void SpeechAssetWorker::refresh() {
    enqueue([](SpeechAssetManager& manager, std::stop_token) { manager.refresh(); });
}

void SpeechAssetWorker::download(const std::string& localeIdentifier) {
    setDownloadFailure(localeIdentifier, QString());
    enqueue([this, localeIdentifier](SpeechAssetManager& manager, std::stop_token stop) {
        std::exception_ptr failure;
        try {
            manager.download(localeIdentifier, stop);
        } catch (...) {
            // Carried over as an exception_ptr because the failure map belongs to the GUI thread.
            failure = std::current_exception();
        }
        // The manager refreshed before it threw: the row shows what the platform reports,
        // and why the download failed. A download stopped with the tab is no failure.
        if (!failure || stop.stop_requested()) return;
        postQueued(this,
                   [this, localeIdentifier, failure] { setDownloadFailure(localeIdentifier, userFacingMessage(failure)); });
    });
}

QString SpeechAssetWorker::downloadFailure(const std::string& localeIdentifier) const {
    const auto found = downloadFailures_.find(localeIdentifier);
    return found == downloadFailures_.end() ? QString() : found->second;
}

void SpeechAssetWorker::setDownloadFailure(const std::string& localeIdentifier, QString message) {
    // An empty message stands for no failure, so clearing a locale that has none emits nothing.
    if (downloadFailure(localeIdentifier) == message) return;
    if (message.isEmpty())
        downloadFailures_.erase(localeIdentifier);
    else
        downloadFailures_[localeIdentifier] = std::move(message);
    Q_EMIT downloadFailuresChanged();
}

void SpeechAssetWorker::enqueue(Job job) {
    ++pendingJobs_;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SpeechAssetWorker::run(std::stop_token stop) {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            // Moved out so that the lock is free while the job runs; otherwise enqueue() would
            // block the GUI thread for a whole download.
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(*manager_, stop);
        postQueued(this, [this] {
            --pendingJobs_;
            Q_EMIT jobFinished();
        });
    }
}

void SpeechAssetWorker::publish() {
    Snapshot snapshot{manager_->assets(), manager_->isDownloading(), manager_->downloadProgress()};
    postQueued(this, [this, snapshot] { apply(snapshot); });
}

// Comparing decides which signals fire: progress going from 0.25 to 0.5 alone emits just
// downloadProgressChanged. A slot on assetsChanged can still read the old isDownloading_, which is
// assigned later.
void SpeechAssetWorker::apply(const Snapshot& snapshot) {
    if (snapshot.assets != assets_) {
        assets_ = snapshot.assets;
        Q_EMIT assetsChanged();
    }
    if (snapshot.isDownloading != isDownloading_) {
        isDownloading_ = snapshot.isDownloading;
        Q_EMIT isDownloadingChanged();
    }
    if (snapshot.downloadProgress != downloadProgress_) {
        downloadProgress_ = snapshot.downloadProgress;
        Q_EMIT downloadProgressChanged();
    }
}

}  // namespace velory::app
