#include "VeloryCore/correction/LanguageModelManager.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/llama/GgufModelFile.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/ModelStorage.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace velory {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// The languages the Qwen2.5 instruct models' card names; Chinese in both scripts.
const std::vector<std::string>& qwenLanguages() {
    static const std::vector<std::string> languages{"ar", "de", "en", "es", "fr", "it", "ja",
                                                    "ko", "pt", "ru", "th", "vi", "zh-Hans", "zh-Hant"};
    return languages;
}

std::string trimSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

const std::vector<LanguageModelManager::Entry>& LanguageModelManager::catalogue() {
    // The 7B and larger files of the same family are split into parts on the hub and the
    // 3B weights forbid commercial use, so one single-file model is listed.
    static const std::vector<Entry> entries{
        {"qwen2.5-1.5b-instruct-q4_k_m", "Qwen2.5 1.5B Instruct", "~1.1 GB", "Qwen/Qwen2.5-1.5B-Instruct-GGUF",
         "91cad51170dc346986eccefdc2dd33a9da36ead9", "qwen2.5-1.5b-instruct-q4_k_m.gguf",
         "6a1a2eb6d15622bf3c96857206351ba97e1af16c30d7a74ee38970e434e9407e", "Apache-2.0", 6 * kGiB,
         qwenLanguages()},
    };
    return entries;
}

std::string LanguageModelManager::defaultHubRoot() {
    static const std::string root = [] {
        const char* custom = std::getenv("VELORY_LANGUAGE_MODEL_HUB_URL");
        return std::string(custom != nullptr && *custom != '\0' ? custom : "https://huggingface.co");
    }();
    return root;
}

fs::path LanguageModelManager::defaultDirectory() {
    return ModelStorage::defaultModelsDirectory().parent_path() / "LanguageModels";
}

LanguageModelManager::LanguageModelManager(SettingsStore& settings, std::string hubRoot,
                                           std::optional<fs::path> directory, std::vector<Entry> entries)
    : settings_(settings),
      hubRoot_(trimSlashes(std::move(hubRoot))),
      directory_(directory ? std::move(*directory) : defaultDirectory()),
      entries_(std::move(entries)) {
    for (const Entry& entry : entries_) ModelStorage::requireSafeVariantName(entry.fileName);
    selectedVariant_ = settings_.get<std::string>(kSelectedVariantKey).value_or(std::string(kDefaultVariant));
    if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == selectedVariant_; }))
        selectedVariant_ = entries_.empty() ? std::string(kDefaultVariant) : entries_.front().id;
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error)
        log::logger("ModelManager")->error("The language models folder could not be created: {}",
                                           SecretRedactor::redact(error.message()));
    refresh();
}

std::optional<LanguageModelManager::Entry> LanguageModelManager::entry(std::string_view id) const {
    for (const Entry& e : entries_)
        if (e.id == id) return e;
    return std::nullopt;
}

const LanguageModelManager::Entry& LanguageModelManager::requireEntry(std::string_view id) const {
    for (const Entry& e : entries_)
        if (e.id == id) return e;
    throw ModelStorageError("The language model \"" + std::string(id) + "\" is not in the catalogue.");
}

std::string LanguageModelManager::selectedVariant() const {
    std::lock_guard lock(mutex_);
    return selectedVariant_;
}

void LanguageModelManager::setSelectedVariant(std::string id) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = selectedVariant_ != id;
        selectedVariant_ = id;
    }
    settings_.set(kSelectedVariantKey, id);
    if (changed) selectedVariantChanged.emit(id);
}

LanguageModelManager::FileState LanguageModelManager::inspect(const Entry& entry) const {
    const fs::path path = pathOf(entry);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return FileState::absent;
    if (const auto problem = GgufModelFile::problem(path)) {
        log::logger("ModelManager")->warn("The language model file {} is not usable: {}", entry.fileName, *problem);
        return FileState::malformed;
    }
    return FileState::present;
}

void LanguageModelManager::refresh() {
    std::map<std::string, FileState, std::less<>> found;
    for (const Entry& entry : entries_) found[entry.id] = inspect(entry);
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, state] : found)
            if (!running_.contains(id)) states_[id] = state;
    }
    modelsChanged.emit();
}

LanguageModelManager::FileState LanguageModelManager::state(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto it = states_.find(id);
    return it == states_.end() ? FileState::absent : it->second;
}

bool LanguageModelManager::isDownloading() const {
    std::lock_guard lock(mutex_);
    return !running_.empty();
}

std::optional<fs::path> LanguageModelManager::modelFile(std::string_view id) const {
    const auto e = entry(id);
    if (!e || state(id) != FileState::present) return std::nullopt;
    return pathOf(*e);
}

void LanguageModelManager::download(std::string_view id, std::stop_token stop) {
    const Entry& entry = requireEntry(id);
    std::shared_ptr<Running> running;
    bool runsHere = false;
    bool startedFirst = false;
    {
        std::unique_lock lock(mutex_);
        if (const auto it = running_.find(id); it != running_.end()) {
            running = it->second;
        } else {
            if (states_[entry.id] == FileState::present) return;
            running = std::make_shared<Running>();
            runsHere = true;
            startedFirst = running_.empty();
            running_[entry.id] = running;
            states_[entry.id] = FileState::downloading;
        }
        if (!runsHere) {
            if (!downloadEnded_.wait(lock, stop, [&] { return running->done; })) throw CancellationError();
            if (running->error) std::rethrow_exception(running->error);
            return;
        }
    }
    if (startedFirst) isDownloadingChanged.emit(true);
    modelsChanged.emit();
    runDownload(entry, running, stop);
}

void LanguageModelManager::runDownload(const Entry& entry, const std::shared_ptr<Running>& running,
                                       const std::stop_token& stop) {
    std::exception_ptr error;
    try {
        const std::string url =
            hubRoot_ + "/" + entry.repository + "/resolve/" + entry.revision + "/" + entry.fileName;
        std::error_code ignored;
        fs::create_directories(directory_, ignored);
        FileDownload::fetch(
            url, FileDownload::Digest{FileDownload::Digest::Algorithm::sha256, entry.sha256}, pathOf(entry),
            [&](const FileDownload::Progress& progress) {
                downloadProgressed.emit(DownloadProgress{entry.id, progress});
            },
            stop);
    } catch (...) {
        error = std::current_exception();
    }
    const FileState now = inspect(entry);
    bool lastEnded;
    {
        std::lock_guard lock(mutex_);
        running->done = true;
        running->error = error;
        running_.erase(entry.id);
        states_[entry.id] = now;
        lastEnded = running_.empty();
    }
    downloadEnded_.notify_all();
    if (lastEnded) isDownloadingChanged.emit(false);
    modelsChanged.emit();
    if (error) std::rethrow_exception(error);
}

void LanguageModelManager::deleteModel(std::string_view id) {
    const Entry& entry = requireEntry(id);
    const fs::path path = pathOf(entry);
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) fs::remove(path);  // a link is removed, not followed
    {
        std::lock_guard lock(mutex_);
        if (!running_.contains(entry.id)) states_[entry.id] = FileState::absent;
    }
    modelsChanged.emit();
    modelDeleted.emit(entry.id);
}

}  // namespace velory
