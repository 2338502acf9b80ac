#include "VeloryCore/transcription/ModelManager.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/whisper/WhisperModelFile.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/PathContainment.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/ModelStorage.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velory {
namespace {

namespace fs = std::filesystem;

// Why the model in `entry` cannot be used, when that is known without loading it: its file's
// layout is damaged, or the trial load refused it. An entry without a model file is not
// judged here (the loader reports it).
std::optional<std::string> knownRefusal(const fs::path& entry) {
    fs::path file;
    try {
        file = ModelStorage::modelFile(entry);
    } catch (const ModelStorageError&) {
        return std::nullopt;
    }
    return whisper::ModelFile::knownProblem(file);
}

}  // namespace

const std::vector<ModelManager::ModelInfo>& ModelManager::catalogue() {
    static const std::vector<ModelInfo> models{
        {"tiny", "Tiny", "~75 MB", "openai_whisper-tiny", "tiny", false},
        {"small", "Small", "~470 MB", "openai_whisper-small", "small", false},
        {"medium", "Medium", "~1.5 GB", "openai_whisper-medium", "medium", false},
        {"large-v3-turbo", "Large V3 Turbo", "~3 GB", "openai_whisper-large-v3_turbo", "large-v3_turbo", false},
    };
    return models;
}

ModelManager::ModelManager(SettingsStore& settings, ModelDownloader downloader,
                           std::optional<fs::path> modelsDirectory)
    : settings_(settings),
      downloader_(std::move(downloader)),
      modelsDirectory_(modelsDirectory ? std::move(*modelsDirectory) : ModelStorage::defaultModelsDirectory()) {
    selectedModelVariant_ =
        settings_.get<std::string>(kSelectedVariantKey).value_or(std::string(kDefaultVariant));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(modelsDirectory_, error))) {
        fs::create_directories(modelsDirectory_, error);
        if (error)
            log::logger("ModelManager")->error("The models folder could not be created: {}",
                                               SecretRedactor::redact(error.message()));
    }
    availableModels_ = catalogue();
    refreshDownloadStatus();
    const auto& models = catalogue();
    if (std::none_of(models.begin(), models.end(),
                     [&](const ModelInfo& m) { return m.variant == selectedModelVariant_; }))
        setSelectedModelVariant(std::string(kDefaultVariant));
}

std::vector<ModelManager::ModelInfo> ModelManager::availableModels() const {
    std::lock_guard lock(mutex_);
    return availableModels_;
}

bool ModelManager::isDownloading() const {
    std::lock_guard lock(mutex_);
    return downloadsRunning_ > 0;
}

std::string ModelManager::selectedModelVariant() const {
    std::lock_guard lock(mutex_);
    return selectedModelVariant_;
}

void ModelManager::setSelectedModelVariant(std::string variant) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = selectedModelVariant_ != variant;
        selectedModelVariant_ = variant;
    }
    settings_.set(kSelectedVariantKey, variant);
    if (changed) selectedModelVariantChanged.emit(variant);
}

void ModelManager::setDownloadCount(int delta) {
    bool changed;
    bool now;
    {
        std::lock_guard lock(mutex_);
        const bool before = downloadsRunning_ > 0;
        downloadsRunning_ += delta;
        now = downloadsRunning_ > 0;
        changed = before != now;
    }
    if (changed) isDownloadingChanged.emit(now);
}

void ModelManager::refreshDownloadStatus() {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(modelsDirectory_, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    if (error) names.clear();  // a folder that cannot be listed holds no model
    // A model whisper.cpp must not load counts as not downloaded.
    for (const ModelInfo& model : catalogue()) {
        if (!names.contains(model.variant)) continue;
        if (const auto refusal = knownRefusal(modelsDirectory_ / model.variant)) {
            log::logger("ModelManager")->warn("The model {} counts as not downloaded: {}", model.variant, *refusal);
            names.erase(model.variant);
        }
    }
    {
        std::lock_guard lock(mutex_);
        for (ModelInfo& model : availableModels_) model.isDownloaded = names.contains(model.variant);
    }
    availableModelsChanged.emit();
}

void ModelManager::download(std::string_view variant, std::stop_token stop) {
    ModelStorage::requireSafeVariantName(variant);
    setDownloadCount(+1);
    runCountedDownload(variant, std::move(stop));
}

void ModelManager::runCountedDownload(std::string_view variant, std::stop_token stop) {
    const auto finish = [&] {
        setDownloadCount(-1);
        refreshDownloadStatus();
    };
    try {
        std::string downloadName(variant);
        for (const ModelInfo& model : catalogue())
            if (model.variant == variant) {
                downloadName = model.downloadName;
                break;
            }
        const std::string name(variant);
        const fs::path folder = downloader_.download(
            downloadName, modelsDirectory_,
            [&](const ModelDownloader::Progress& progress) { downloadProgressed.emit(DownloadProgress{name, progress}); },
            stop);

        const fs::path link = modelsDirectory_ / name;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(link, error)) && fs::is_directory(folder, error)) {
            // Relative, so the link survives a move of the whole data folder.
            fs::create_directory_symlink(folder.lexically_relative(modelsDirectory_), link, error);
            // A download of the same variant that ended a moment earlier may have made it.
            if (error && error != std::errc::file_exists)
                throw fs::filesystem_error("cannot create the model link", link, error);
        }
        // The trial load runs here, on the download's worker, so the refresh below already
        // knows whether the new file can be used.
        try {
            whisper::ModelFile::verify(ModelStorage::modelFile(link));
        } catch (const ModelStorageError&) {
            // no model file in it: nothing to try
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void ModelManager::deleteModel(std::string_view variant) {
    ModelStorage::requireSafeVariantName(variant);
    const fs::path entry = modelsDirectory_ / std::string(variant);
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(entry, error))) {
        fs::path target = fs::read_symlink(entry, error);
        if (!error) {
            if (target.is_relative()) target = modelsDirectory_ / target;
            // The model folder goes with its link, but only one the manager itself could
            // have made: a link pointing anywhere else loses only the link.
            if (liesInside(target, modelsDirectory_)) {
                std::error_code ignored;
                fs::remove_all(target, ignored);
            } else {
                log::logger("ModelManager")->info("Leaving the link target outside the models folder in place");
            }
        }
    }
    if (fs::exists(fs::symlink_status(entry, error))) fs::remove_all(entry);  // a link is removed, not followed
    refreshDownloadStatus();
}

std::optional<fs::path> ModelManager::modelPath(std::string_view variant) const {
    if (!ModelStorage::isSafeVariantName(variant)) return std::nullopt;
    const fs::path path = modelsDirectory_ / std::string(variant);
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    return path;
}

bool ModelManager::isSelectedModelDownloaded() const { return isDownloaded(selectedModelVariant()); }

bool ModelManager::isDownloaded(std::string_view variant) const {
    std::lock_guard lock(mutex_);
    return isDownloadedLocked(variant);
}

bool ModelManager::isDownloadedLocked(std::string_view variant) const {
    for (const ModelInfo& model : availableModels_)
        if (model.variant == variant) return model.isDownloaded;
    return false;
}

void ModelManager::downloadSelectedModelIfNeeded(std::stop_token stop) {
    std::string selected;
    {
        // Tested and counted under one lock: two callers on worker threads must not both
        // find no download running and fetch the same model twice.
        std::lock_guard lock(mutex_);
        selected = selectedModelVariant_;
        if (downloadsRunning_ > 0 || isDownloadedLocked(selected)) return;
        if (ModelStorage::isSafeVariantName(selected)) ++downloadsRunning_;
    }
    ModelStorage::requireSafeVariantName(selected);  // a refused name was not counted
    isDownloadingChanged.emit(true);
    runCountedDownload(selected, std::move(stop));
}

}  // namespace velory
