#include "VeloryCore/platform/whisper/LiveSpeechAssets.h"

#include "VeloryCore/platform/whisper/BundledVadModel.h"
#include "VeloryCore/platform/whisper/VadModelFile.h"
#include "VeloryCore/platform/whisper/WhisperModelFile.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAssetInstallation.h"

#include <cstdlib>
#include <utility>

namespace velory::whisper {

std::vector<LiveSpeechAssets::Asset> LiveSpeechAssets::defaultAssets() {
    using Algorithm = ModelDownloader::Digest::Algorithm;
    return {
        Asset{Kind::whisperModel,
              {"base", "ggml-base.bin", ModelDownloader::Digest{Algorithm::sha1, "465707469ff3a37a2b9b8d8f89f2f99de7299dac"}},
              147'951'465},
        Asset{Kind::vadModel,
              {"silero-v6.2.0", "ggml-silero-v6.2.0.bin",
               ModelDownloader::Digest{Algorithm::sha256, std::string(BundledVadModel::kSha256)}},
              885'098},
    };
}

std::string LiveSpeechAssets::defaultVadBaseUrl() {
    static const std::string url = [] {
        const char* custom = std::getenv("VELORY_VAD_HUB_URL");
        return std::string(custom != nullptr && *custom != '\0' ? custom
                                                                : "https://huggingface.co/ggml-org/whisper-vad/resolve/main");
    }();
    return url;
}

LiveSpeechAssets::LiveSpeechAssets(std::filesystem::path modelsDirectory, std::string modelBaseUrl,
                                   std::string vadBaseUrl, std::vector<Asset> assets)
    : modelsDirectory_(std::move(modelsDirectory)),
      modelBaseUrl_(std::move(modelBaseUrl)),
      vadBaseUrl_(std::move(vadBaseUrl)),
      assets_(std::move(assets)) {}

std::filesystem::path LiveSpeechAssets::pathBelow(const std::filesystem::path& modelsDirectory, const Asset& asset) {
    return modelsDirectory / "whisper.cpp" / asset.file.downloadName / asset.file.fileName;
}

std::filesystem::path LiveSpeechAssets::pathOf(Kind kind) const {
    for (const Asset& asset : assets_)
        if (asset.kind == kind) return pathBelow(modelsDirectory_, asset);
    return {};
}

bool LiveSpeechAssets::isComplete(Kind kind, const std::filesystem::path& file) {
    return kind == Kind::whisperModel ? !ModelFile::problem(file) : !VadModelFile::problem(file);
}

bool LiveSpeechAssets::isPresent(Kind kind) const { return isComplete(kind, pathOf(kind)); }

bool LiveSpeechAssets::isInstalled() const {
    for (const Asset& asset : assets_)
        if (!isComplete(asset.kind, pathBelow(modelsDirectory_, asset))) return false;
    return true;
}

ModelDownloader LiveSpeechAssets::downloaderFor(const Asset& asset) const {
    return ModelDownloader(asset.kind == Kind::whisperModel ? modelBaseUrl_ : vadBaseUrl_, {asset.file});
}

std::shared_ptr<WhisperSpeechAssetInstallation> LiveSpeechAssets::installation() {
    std::lock_guard lock(mutex_);
    if (auto running = running_.lock(); running && !running->isFinished()) return running;
    if (isInstalled()) return nullptr;
    std::vector<WhisperSpeechAssetInstallation::Item> items;
    for (const Asset& asset : assets_) items.push_back({asset, downloaderFor(asset)});
    auto installation = std::make_shared<WhisperSpeechAssetInstallation>(modelsDirectory_, std::move(items));
    running_ = installation;
    return installation;
}

}  // namespace velory::whisper
