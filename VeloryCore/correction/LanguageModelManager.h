// LanguageModelManager: the on-device language models (GGUF instruct models run by
// LlamaEngine). It keeps the catalogue, remembers the selected model (through the
// SettingsStore, under "languageModelVariant"), downloads a model file from its hub
// repository at a pinned revision, checks it, deletes it, and tells each model's state.
//
// Files live directly in $XDG_DATA_HOME/velory/LanguageModels/, one file per model, beside
// the Whisper models' folder. A download goes through FileDownload (HTTPS only, SHA-256
// checked before the file is renamed into place); a file that is there but fails
// GgufModelFile's check counts as not downloaded (the reason is logged) and a new download
// replaces it. A second download request for a model whose download runs joins it.
//
// The application creates one at start-up and keeps it; the settings window and the
// language-model service observe it. Signals are emitted on the thread that made the change
// (a download's on its worker). Every member may be called from any thread: one mutex
// guards the fields, and signals are emitted after it is released.
#pragma once

#include "VeloryCore/support/Signal.h"
#include "VeloryCore/transcription/net/FileDownload.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class SettingsStore;

class LanguageModelManager {
public:
    struct Entry {
        std::string id;               // also the selection's stored value
        std::string displayName;      // shown as is
        std::string sizeDescription;  // approximate download size, shown as is
        std::string repository;       // on the model hub, "owner/name"
        std::string revision;         // the pinned commit
        std::string fileName;         // the one file, also its name on disk
        std::string sha256;           // lower-case hex
        std::string licence;          // SPDX identifier
        std::uint64_t minimumMemoryBytes = 0;
        std::vector<std::string> languages;  // "en", "ja", "zh-Hans", "zh-Hant" ...
        bool operator==(const Entry&) const = default;
    };

    enum class FileState : std::uint8_t { absent, downloading, present, malformed };

    struct DownloadProgress {
        std::string id;
        FileDownload::Progress progress;
        bool operator==(const DownloadProgress&) const = default;
    };

    static constexpr std::string_view kSelectedVariantKey = "languageModelVariant";
    static constexpr std::string_view kDefaultVariant = "qwen2.5-1.5b-instruct-q4_k_m";

    static const std::vector<Entry>& catalogue();
    // "https://huggingface.co" unless VELORY_LANGUAGE_MODEL_HUB_URL says otherwise (read once
    // per process); tests point it at a loopback server.
    static std::string defaultHubRoot();
    // $XDG_DATA_HOME/velory/LanguageModels. Throws ModelStorageError when no data folder can
    // be named.
    static std::filesystem::path defaultDirectory();

    LanguageModelManager(SettingsStore& settings, std::string hubRoot = defaultHubRoot(),
                         std::optional<std::filesystem::path> directory = std::nullopt,
                         std::vector<Entry> entries = catalogue());
    LanguageModelManager(const LanguageModelManager&) = delete;
    LanguageModelManager& operator=(const LanguageModelManager&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    std::optional<Entry> entry(std::string_view id) const;
    const std::filesystem::path& directory() const { return directory_; }

    std::string selectedVariant() const;
    // Stores the value every time; notifies only when it changed.
    void setSelectedVariant(std::string id);

    FileState state(std::string_view id) const;
    bool isDownloading() const;
    // The model's file when it is present and passed its check.
    std::optional<std::filesystem::path> modelFile(std::string_view id) const;

    // Downloads the model's file unless it is present, or joins the download that runs.
    // Blocking; call from a worker. Throws ModelStorageError for an id the catalogue does
    // not know, FileDownloadError and NetworkError from the transfer (also to joiners), and
    // CancellationError when `stop` is requested (a joiner's stop ends only its own wait).
    void download(std::string_view id, std::stop_token stop = {});
    // Removes the model's file; absent is no error. Throws ModelStorageError for an unknown
    // id, std::filesystem::filesystem_error when the file cannot be removed.
    void deleteModel(std::string_view id);
    // Re-reads which files are present and checks them.
    void refresh();

    Signal<> modelsChanged;  // a state changed
    Signal<bool> isDownloadingChanged;
    Signal<std::string> selectedVariantChanged;
    Signal<DownloadProgress> downloadProgressed;
    Signal<std::string> modelDeleted;  // the id, after its file is gone

private:
    struct Running {
        bool done = false;
        std::exception_ptr error;
    };

    const Entry& requireEntry(std::string_view id) const;
    std::filesystem::path pathOf(const Entry& entry) const { return directory_ / entry.fileName; }
    FileState inspect(const Entry& entry) const;
    void runDownload(const Entry& entry, const std::shared_ptr<Running>& running, const std::stop_token& stop);

    SettingsStore& settings_;
    const std::string hubRoot_;
    const std::filesystem::path directory_;
    const std::vector<Entry> entries_;

    mutable std::mutex mutex_;
    std::condition_variable_any downloadEnded_;
    std::map<std::string, FileState, std::less<>> states_;
    std::map<std::string, std::shared_ptr<Running>, std::less<>> running_;
    std::string selectedVariant_;
};

}  // namespace velory
