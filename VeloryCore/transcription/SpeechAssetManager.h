// SpeechAssetManager: the locales the live dictation recogniser supports, each with the
// status of its speech model; installs a locale's model on request while publishing the
// download's progress; and answers whether one locale's model is installed.
//
// An observable object of the settings page: created, called and observed on one thread
// (the owner's, normally the GUI thread); it holds no lock. Each property has a signal
// that fires on that thread when the property changes to a different value. The platform
// queries and the installation block the calling thread; only the installation itself
// runs on a worker, so that progress is published here while it runs.
#pragma once

#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Signal.h"
#include "VeloryCore/transcription/SpeechLocaleAsset.h"

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class SpeechRecognitionService;

class SpeechAssetManager {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{200};

    // `displayLocale` names the language of display names and of their ordering (an ICU
    // locale id such as "en_US"); empty means the process's current locale.
    explicit SpeechAssetManager(std::shared_ptr<SpeechRecognitionService> service, Clock& clock = Clock::system(),
                                std::string displayLocale = {});
    SpeechAssetManager(const SpeechAssetManager&) = delete;
    SpeechAssetManager& operator=(const SpeechAssetManager&) = delete;

    // Every supported locale: installed (or installing) ones first, each group in the
    // user's alphabetical order of display names.
    const std::vector<SpeechLocaleAsset>& assets() const { return assets_; }
    // An installation started by download() runs.
    bool isDownloading() const { return isDownloading_; }
    // Fraction completed of that installation.
    double downloadProgress() const { return downloadProgress_; }

    Signal<> assetsChanged;
    Signal<> isDownloadingChanged;
    Signal<> downloadProgressChanged;

    // Rebuilds assets from the platform's lists. Never fails.
    void refresh();

    // Installs the model of a locale as listed in assets, then refreshes. The platform's
    // errors reach the caller unchanged, after the list was refreshed and the downloading
    // state cleared; CancellationError when `stop` ends the installation.
    void download(const std::string& localeIdentifier, std::stop_token stop = {});

    // Whether the dictation model of `locale` (any identifier form: "en_US", "en-US") is
    // installed. Independent of any manager; any thread.
    static bool isInstalled(SpeechRecognitionService& service, std::string_view locale);

private:
    void updateStatus(const AssetStatus& status, const std::string& localeIdentifier);
    void setAssets(std::vector<SpeechLocaleAsset> assets);
    void setIsDownloading(bool downloading);
    void setDownloadProgress(double progress);

    const std::shared_ptr<SpeechRecognitionService> service_;
    Clock& clock_;
    const std::string displayLocale_;

    std::vector<SpeechLocaleAsset> assets_;
    bool isDownloading_ = false;
    double downloadProgress_ = 0;
};

}  // namespace velory
