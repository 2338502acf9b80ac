#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/platform/llama/LibraryLog.h"
#include "VeloryCore/platform/whisper/WhisperDecoding.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/ModelStorage.h"

#include <whisper.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace velory {

struct LocalWhisperProvider::Model {
    whisper::ContextPtr context;
};

namespace {

constexpr std::size_t kWavHeaderBytes = 44;

}  // namespace

LocalWhisperProvider::LocalWhisperProvider(std::optional<std::filesystem::path> modelPath, int decodeThreads)
    : modelPath_(std::move(modelPath)), decodeThreads_(decodeThreads > 0 ? decodeThreads : threadCount()) {
    installLibraryLogging();
}

LocalWhisperProvider::~LocalWhisperProvider() = default;

void LocalWhisperProvider::loadModel(std::string_view variant) {
    std::filesystem::path source;
    if (modelPath_) {
        source = *modelPath_;
    } else {
        ModelStorage::requireSafeVariantName(variant);
        source = ModelStorage::defaultModelsDirectory() / std::string(variant);
    }
    whisper::ContextPtr context = whisper::loadContext(ModelStorage::modelFile(source));

    auto model = std::make_shared<Model>();
    model->context = std::move(context);
    std::lock_guard lock(mutex_);
    model_ = std::move(model);
}

bool LocalWhisperProvider::isModelLoaded() const {
    std::lock_guard lock(mutex_);
    return model_ != nullptr;
}

void LocalWhisperProvider::unloadModel() {
    std::shared_ptr<const Model> released;
    {
        std::lock_guard lock(mutex_);
        released = std::exchange(model_, nullptr);
    }
    // `released` frees the context here, outside the lock, unless a transcription holds it.
}

std::string LocalWhisperProvider::transcribe(std::span<const std::uint8_t> audio,
                                             const WhisperConfiguration& configuration, std::stop_token stop) {
    std::shared_ptr<const Model> model;
    {
        std::lock_guard lock(mutex_);
        model = model_;
    }
    if (!model) throw LocalWhisperError::modelNotLoaded();

    const std::vector<float> pcm = samples(audio);
    if (pcm.empty()) throw LocalWhisperError::emptyResult();
    const DecodingOptions options = decodingOptions(configuration.language);
    throwIfStopRequested(stop);

    whisper::StatePtr state(whisper_init_state(model->context.get()));
    if (!state) throw WhisperEngineError("whisper.cpp could not allocate a decoding state.");
    const whisper_full_params params = whisper::fullParams(options, decodeThreads_, &stop);
    const int result = whisper_full_with_state(model->context.get(), state.get(), params, pcm.data(),
                                               static_cast<int>(pcm.size()));
    throwIfStopRequested(stop);
    if (result != 0)
        throw WhisperEngineError("whisper.cpp failed to transcribe the audio (code " + std::to_string(result) + ").",
                                 result);

    std::string trimmed = whisper::recognisedText(state.get());
    if (trimmed.empty()) throw LocalWhisperError::emptyResult();
    return trimmed;
}

std::vector<float> LocalWhisperProvider::samples(std::span<const std::uint8_t> audio) {
    // A recording without samples is the header alone: 44 bytes that are no audio.
    if (audio.size() >= kWavHeaderBytes && std::memcmp(audio.data(), "RIFF", 4) == 0)
        audio = audio.subspan(kWavHeaderBytes);
    std::vector<float> out;
    out.reserve(audio.size() / 2);
    for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(audio[i]) |
                                                     static_cast<std::uint16_t>(audio[i + 1]) << 8);
        out.push_back(static_cast<float>(value) / 32767.0f);
    }
    return out;
}

LocalWhisperProvider::DecodingOptions LocalWhisperProvider::decodingOptions(std::string_view language) {
    DecodingOptions options;
    options.language = std::string(language);
    options.detectLanguage = language.empty();
    return options;
}

int LocalWhisperProvider::threadCount() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hardware, 1u, 4u));
}

}  // namespace velory
