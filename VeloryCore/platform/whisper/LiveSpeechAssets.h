// LiveSpeechAssets: the files the live recogniser needs, one set for every locale: the
// Whisper base model and the Silero VAD model, each fetched by the ModelDownloader from its
// own hub repository into the models folder (models/whisper.cpp/<name>/), apart from the
// catalogue's variants. Each file is fetched only from this list, with its pinned digest.
//
// Installed means both files are there and pass their structural checks. installation()
// hands out the one running installation while it lasts, so callers that ask at once share
// one download of each file.
//
// Thread-safe.
#pragma once

#include "VeloryCore/transcription/ModelDownloader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velory::whisper {

class WhisperSpeechAssetInstallation;

class LiveSpeechAssets {
public:
    enum class Kind : std::uint8_t { whisperModel, vadModel };

    struct Asset {
        Kind kind;
        ModelDownloader::HubFile file;  // with its digest
        std::int64_t expectedBytes;      // weighs the file's share of the progress
        bool operator==(const Asset&) const = default;
    };

    // ggml-base.bin (SHA-1 as whisper.cpp publishes it) and ggml-silero-v6.2.0.bin (SHA-256).
    static std::vector<Asset> defaultAssets();
    // The hub repository of the VAD model; VELORY_VAD_HUB_URL (read once) overrides it.
    static std::string defaultVadBaseUrl();

    LiveSpeechAssets(std::filesystem::path modelsDirectory, std::string modelBaseUrl = ModelDownloader::defaultBaseUrl(),
                     std::string vadBaseUrl = defaultVadBaseUrl(), std::vector<Asset> assets = defaultAssets());

    const std::filesystem::path& modelsDirectory() const { return modelsDirectory_; }
    const std::vector<Asset>& assets() const { return assets_; }
    std::filesystem::path pathOf(Kind kind) const;
    // Whether the file is on disk and passes its structural check.
    bool isPresent(Kind kind) const;
    static bool isComplete(Kind kind, const std::filesystem::path& file);
    // Where the downloader puts an asset below the models folder.
    static std::filesystem::path pathBelow(const std::filesystem::path& modelsDirectory, const Asset& asset);
    bool isInstalled() const;

    // The installation of what is missing, or nullptr when everything is installed.
    std::shared_ptr<WhisperSpeechAssetInstallation> installation();

    // The downloader of an asset's hub repository (its list holds only this asset).
    ModelDownloader downloaderFor(const Asset& asset) const;

private:
    const std::filesystem::path modelsDirectory_;
    const std::string modelBaseUrl_;
    const std::string vadBaseUrl_;
    const std::vector<Asset> assets_;
    std::mutex mutex_;
    std::weak_ptr<WhisperSpeechAssetInstallation> running_;
};

}  // namespace velory::whisper
