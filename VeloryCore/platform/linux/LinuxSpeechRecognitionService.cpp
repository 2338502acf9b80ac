#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"

#include "VeloryCore/platform/whisper/LiveDecodeScheduler.h"
#include "VeloryCore/platform/whisper/WhisperDecoder.h"
#include "VeloryCore/platform/whisper/WhisperLocales.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAssetInstallation.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelStorage.h"

#include <utility>

namespace velory {

using whisper::LiveSpeechAssets;
using whisper::WhisperLocales;

LinuxSpeechRecognitionService::LinuxSpeechRecognitionService(std::shared_ptr<LiveSpeechAssets> assets,
                                                             Settings settings, DecoderWrapper wrapDecoder)
    : assets_(std::move(assets)),
      settings_(settings),
      wrapDecoder_(std::move(wrapDecoder)),
      scheduler_(std::make_shared<whisper::LiveDecodeScheduler>()) {}

LinuxSpeechRecognitionService::LinuxSpeechRecognitionService()
    : LinuxSpeechRecognitionService(std::make_shared<LiveSpeechAssets>(ModelStorage::defaultModelsDirectory()),
                                    Settings{}) {}

LinuxSpeechRecognitionService::~LinuxSpeechRecognitionService() = default;

std::vector<std::string> LinuxSpeechRecognitionService::supportedLocales() { return WhisperLocales::identifiers(); }

std::vector<std::string> LinuxSpeechRecognitionService::installedLocales() {
    return assets_->isInstalled() ? WhisperLocales::identifiers() : std::vector<std::string>{};
}

std::vector<std::string> LinuxSpeechRecognitionService::reservedLocales() {
    std::lock_guard lock(mutex_);
    return {reserved_.begin(), reserved_.end()};
}

std::shared_ptr<const whisper::WhisperModel> LinuxSpeechRecognitionService::model() {
    std::lock_guard load(loadMutex_);
    {
        std::lock_guard lock(mutex_);
        if (auto alive = loaded_.lock()) return alive;
    }
    auto loaded = std::make_shared<const whisper::WhisperModel>(
        assets_->pathOf(LiveSpeechAssets::Kind::whisperModel).string());
    std::lock_guard lock(mutex_);
    loaded_ = loaded;
    return loaded;
}

bool LinuxSpeechRecognitionService::reserveLocale(const std::string& localeIdentifier) {
    if (!WhisperLocales::whisperCode(localeIdentifier))
        throw SpeechRecognitionServiceError("Locale " + localeIdentifier + " is not supported.");
    std::shared_ptr<const whisper::WhisperModel> loaded = model();  // throws when it cannot load
    std::lock_guard lock(mutex_);
    reserved_.insert(localeIdentifier);
    held_ = std::move(loaded);
    return true;
}

void LinuxSpeechRecognitionService::releaseLocale(const std::string& localeIdentifier) {
    std::shared_ptr<const whisper::WhisperModel> released;
    {
        std::lock_guard lock(mutex_);
        reserved_.erase(localeIdentifier);
        if (reserved_.empty()) released = std::exchange(held_, nullptr);
    }
    // `released` lets go of the model here, outside the lock; analyzers still running keep
    // it until they end.
}

bool LinuxSpeechRecognitionService::isModelLoaded() const {
    std::lock_guard lock(mutex_);
    return !loaded_.expired();
}

std::shared_ptr<SpeechAssetInstallation> LinuxSpeechRecognitionService::assetInstallationRequest(
    const std::string& localeIdentifier) {
    if (!WhisperLocales::whisperCode(localeIdentifier))
        throw SpeechRecognitionServiceError("Locale " + localeIdentifier + " is not supported.");
    return assets_->installation();
}

std::shared_ptr<SpeechAnalyzer> LinuxSpeechRecognitionService::makeAnalyzer(const std::string& localeIdentifier) {
    const std::optional<std::string> code = WhisperLocales::whisperCode(localeIdentifier);
    if (!code) throw SpeechRecognitionServiceError("Locale " + localeIdentifier + " is not supported.");
    const int threads = settings_.threads > 0 ? settings_.threads : LocalWhisperProvider::threadCount();
    std::unique_ptr<whisper::WhisperDecoder> decoder = model()->makeDecoder(*code, threads);
    if (wrapDecoder_) decoder = wrapDecoder_(std::move(decoder));
    return std::make_shared<whisper::WhisperSpeechAnalyzer>(scheduler_, std::move(decoder),
                                                            assets_->pathOf(LiveSpeechAssets::Kind::vadModel),
                                                            settings_.analyzer);
}

}  // namespace velory
