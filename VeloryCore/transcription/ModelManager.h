// ModelManager: the on-device Whisper models. It keeps the built-in catalogue of the four
// model sizes, remembers the selected variant (through the SettingsStore, under
// "whisperModelVariant"), downloads a variant into the models folder and links it there
// under its variant name, deletes it again, and tells which variants are on disk and where.
//
// The application core creates one at start-up and keeps it; the settings and setup windows
// observe it. Observers are told through the Signals below, on the thread that made the
// change (download() runs on a worker, so its notifications arrive there; the app re-posts
// them to the GUI thread). Every member may be called from any thread: one mutex guards the
// fields for short updates, and signals are emitted after it is released.
#pragma once

#include "VeloryCore/support/Signal.h"
#include "VeloryCore/transcription/ModelDownloader.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class SettingsStore;

class ModelManager {
public:
    struct ModelInfo {
        std::string id;
        std::string displayName;      // shown as is, not localized
        std::string sizeDescription;  // approximate download size, shown as is
        std::string variant;          // also the name of its entry in the models folder
        std::string downloadName;     // the name handed to the downloader
        bool isDownloaded = false;
        bool operator==(const ModelInfo&) const = default;
    };

    struct DownloadProgress {
        std::string variant;
        ModelDownloader::Progress progress;
        bool operator==(const DownloadProgress&) const = default;
    };

    static constexpr std::string_view kSelectedVariantKey = "whisperModelVariant";
    static constexpr std::string_view kDefaultVariant = "openai_whisper-large-v3_turbo";

    // Tiny, Small, Medium and Large V3 Turbo, every isDownloaded false.
    static const std::vector<ModelInfo>& catalogue();

    // `modelsDirectory` defaults to ModelStorage::defaultModelsDirectory(), which throws
    // ModelStorageError when no data folder can be named. The folder is created when
    // missing; if that fails, no model counts as downloaded.
    ModelManager(SettingsStore& settings, ModelDownloader downloader = ModelDownloader(),
                 std::optional<std::filesystem::path> modelsDirectory = std::nullopt);

    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    std::vector<ModelInfo> availableModels() const;
    bool isDownloading() const;
    std::string selectedModelVariant() const;
    // Stores the value every time; notifies only when it changed.
    void setSelectedModelVariant(std::string variant);
    const std::filesystem::path& modelsDirectory() const { return modelsDirectory_; }

    // Downloads the variant, links it into the models folder under its name unless an entry
    // of that name is already there, tries the model file (ModelFile::verify) and refreshes
    // the flags. Blocking; call from a worker.
    // isDownloading() is true while any download runs. Throws ModelStorageError for a name
    // that is not a plain entry name, and the downloader's errors unchanged.
    void download(std::string_view variant, std::stop_token stop = {});
    // Removes the variant's entry. A link is removed, and the folder it points to with it
    // when that folder lies inside the models folder; nothing outside is touched. A variant
    // that is not there is no error. Throws ModelStorageError for a name that is not plain,
    // std::filesystem::filesystem_error when the entry cannot be removed (flags unchanged).
    void deleteModel(std::string_view variant);

    // modelsDirectory/variant when something exists there (a link only when its target
    // does); none otherwise and for names that are not plain.
    std::optional<std::filesystem::path> modelPath(std::string_view variant) const;
    bool isSelectedModelDownloaded() const;
    bool isDownloaded(std::string_view variant) const;
    // Downloads the selection unless it is on disk or a download runs. The test and the
    // start of the download are one step, so callers racing on several threads start one.
    void downloadSelectedModelIfNeeded(std::stop_token stop = {});
    // Recomputes every isDownloaded from the entries directly in the models folder. An
    // entry whose model file is known to be unusable (ModelFile::knownProblem) counts as
    // not downloaded, with the reason logged.
    void refreshDownloadStatus();

    Signal<> availableModelsChanged;
    Signal<bool> isDownloadingChanged;
    Signal<std::string> selectedModelVariantChanged;
    Signal<DownloadProgress> downloadProgressed;

private:
    void setDownloadCount(int delta);
    // The body of download() for a caller that has already counted it as running; counts it
    // out again at the end.
    void runCountedDownload(std::string_view variant, std::stop_token stop);
    bool isDownloadedLocked(std::string_view variant) const;  // caller holds mutex_

    SettingsStore& settings_;
    const ModelDownloader downloader_;
    const std::filesystem::path modelsDirectory_;

    mutable std::mutex mutex_;
    std::vector<ModelInfo> availableModels_;
    int downloadsRunning_ = 0;
    std::string selectedModelVariant_;
};

}  // namespace velory
