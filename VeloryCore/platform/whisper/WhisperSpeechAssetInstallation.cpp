#include "VeloryCore/platform/whisper/WhisperSpeechAssetInstallation.h"

#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"

#include <algorithm>

namespace velory::whisper {

WhisperSpeechAssetInstallation::WhisperSpeechAssetInstallation(std::filesystem::path modelsDirectory,
                                                               std::vector<Item> items)
    : modelsDirectory_(std::move(modelsDirectory)), items_(std::move(items)) {}

double WhisperSpeechAssetInstallation::fractionCompleted() const { return fraction_.load(); }

bool WhisperSpeechAssetInstallation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void WhisperSpeechAssetInstallation::advance(double fraction) {
    double current = fraction_.load();
    fraction = std::clamp(fraction, 0.0, 1.0);
    while (fraction > current && !fraction_.compare_exchange_weak(current, fraction)) {
    }
}

void WhisperSpeechAssetInstallation::downloadAndInstall(std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        if (running_ || finished_) {
            // Someone else's download of the same files: wait for its outcome.
            if (!changed_.wait(lock, stop, [&] { return finished_; })) throw CancellationError();
            if (failure_) std::rethrow_exception(failure_);
            return;
        }
        running_ = true;
    }
    std::exception_ptr failure;
    try {
        install(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        finished_ = true;
        failure_ = failure;
    }
    changed_.notify_all();
    if (failure) std::rethrow_exception(failure);
}

void WhisperSpeechAssetInstallation::install(std::stop_token stop) {
    double totalWeight = 0;
    for (const Item& item : items_) totalWeight += static_cast<double>(std::max<std::int64_t>(item.asset.expectedBytes, 1));
    double doneWeight = 0;
    for (const Item& item : items_) {
        const double weight = static_cast<double>(std::max<std::int64_t>(item.asset.expectedBytes, 1));
        const std::filesystem::path file = LiveSpeechAssets::pathBelow(modelsDirectory_, item.asset);
        if (!LiveSpeechAssets::isComplete(item.asset.kind, file)) {
            // The downloader keeps any file it finds; a damaged one must go first.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            item.downloader.download(
                item.asset.file.downloadName, modelsDirectory_,
                [&](const ModelDownloader::Progress& progress) {
                    if (!progress.totalBytes || *progress.totalBytes <= 0) return;
                    const double part = std::min(1.0, static_cast<double>(progress.bytesReceived) /
                                                          static_cast<double>(*progress.totalBytes));
                    advance((doneWeight + part * weight) / totalWeight);
                },
                stop);
            // The digest matched, so this is the published file; still, it is only ever read
            // after the same check as at start-up.
            if (!LiveSpeechAssets::isComplete(item.asset.kind, file)) {
                std::error_code removeError;
                std::filesystem::remove(file, removeError);
                throw SpeechRecognitionServiceError("The downloaded speech model " + item.asset.file.fileName +
                                                    " is damaged.");
            }
            log::logger("SpeechAssets")->info("Installed {}", item.asset.file.fileName);
        }
        doneWeight += weight;
        advance(doneWeight / totalWeight);
    }
    advance(1.0);
}

}  // namespace velory::whisper
