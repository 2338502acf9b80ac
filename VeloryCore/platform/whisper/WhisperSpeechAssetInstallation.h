// WhisperSpeechAssetInstallation: the download of the live recogniser's missing files. It
// fetches each file that is not present (removing first one that fails its structural
// check, since the downloader keeps any file it finds), one after the other.
// fractionCompleted() runs over both files' bytes, each file weighted by its expected size,
// and never moves back. A second caller of downloadAndInstall() while the first runs waits
// for that same download instead of starting another.
//
// Thread-safe; fractionCompleted() may be read from any thread while the download runs.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/whisper/LiveSpeechAssets.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace velory::whisper {

class WhisperSpeechAssetInstallation final : public SpeechAssetInstallation {
public:
    // One file to fetch into the models folder with its own hub repository's downloader.
    struct Item {
        LiveSpeechAssets::Asset asset;
        ModelDownloader downloader;
    };

    WhisperSpeechAssetInstallation(std::filesystem::path modelsDirectory, std::vector<Item> items);

    double fractionCompleted() const override;
    // Throws the downloader's errors, SpeechRecognitionServiceError when a fetched file fails
    // its structural check, and CancellationError when `stop` is requested. A failed or
    // stopped download leaves no partial file behind.
    void downloadAndInstall(std::stop_token stop) override;

    // Whether downloadAndInstall() has ended, either way.
    bool isFinished() const;

private:
    void install(std::stop_token stop);
    void advance(double fraction);

    const std::filesystem::path modelsDirectory_;
    const std::vector<Item> items_;
    std::atomic<double> fraction_{0};
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool running_ = false;
    bool finished_ = false;
    std::exception_ptr failure_;
};

}  // namespace velory::whisper
