// SpeechAssetWorker: the engine and language tab's SpeechAssetManager, driven on a thread of
// its own. The manager holds no lock and its download() blocks its caller for the whole
// installation while publishing progress, so the GUI thread never calls it: refresh() and
// download() are queued here and run one after the other, in the order asked, on the
// worker's thread. Each change the manager announces there is posted back to the GUI thread
// as a copy of `assets`, `isDownloading` and `downloadProgress`, which the getters return
// and whose signals fire on the GUI thread.
//
// A failed download is kept as its locale's failure (the user-facing message) until the next
// download of that locale starts; the manager has refreshed its list by then, so the row
// shows the status the platform reports together with why the download failed. Destroying
// the worker stops a running installation, drops the jobs not yet started and joins the
// thread.
//
// Made, called and destroyed on the GUI thread.
#pragma once

#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/SpeechLocaleAsset.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velory {
class SpeechAssetManager;
class SpeechRecognitionService;
}  // namespace velory

namespace velory::app {

class SpeechAssetWorker final : public QObject {
    Q_OBJECT

public:
    // `displayLocale` as SpeechAssetManager takes it; the service and clock are kept alive.
    SpeechAssetWorker(std::shared_ptr<SpeechRecognitionService> service, std::shared_ptr<Clock> clock,
                      std::string displayLocale, QObject* parent = nullptr);
    ~SpeechAssetWorker() override;

    const std::vector<SpeechLocaleAsset>& assets() const { return assets_; }
    bool isDownloading() const { return isDownloading_; }
    double downloadProgress() const { return downloadProgress_; }
    // Jobs asked for and not finished yet.
    int pendingJobs() const { return pendingJobs_; }
    // Why the last download of the locale failed; empty when it did not (or runs again).
    QString downloadFailure(const std::string& localeIdentifier) const;

    void refresh();
    void download(const std::string& localeIdentifier);

Q_SIGNALS:
    void assetsChanged();
    void isDownloadingChanged();
    void downloadProgressChanged();
    // A refresh or download has ended (its changes were posted before).
    void jobFinished();
    // A locale's download failure was recorded or cleared.
    void downloadFailuresChanged();

private:
    using Job = std::function<void(SpeechAssetManager& manager, std::stop_token stop)>;
    struct Snapshot {
        std::vector<SpeechLocaleAsset> assets;
        bool isDownloading = false;
        double downloadProgress = 0;
    };

    void enqueue(Job job);
    void run(std::stop_token stop);
    void publish();  // worker thread
    void apply(const Snapshot& snapshot);
    void setDownloadFailure(const std::string& localeIdentifier, QString message);

    std::vector<SpeechLocaleAsset> assets_;
    bool isDownloading_ = false;
    double downloadProgress_ = 0;
    int pendingJobs_ = 0;
    std::map<std::string, QString> downloadFailures_;

    const std::shared_ptr<SpeechRecognitionService> service_;
    const std::shared_ptr<Clock> clock_;
    std::unique_ptr<SpeechAssetManager> manager_;  // the worker thread's alone
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace velory::app
