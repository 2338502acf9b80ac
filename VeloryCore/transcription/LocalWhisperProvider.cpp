#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/platform/llama/LibraryLog.h"
#include "VeloryCore/platform/whisper/WhisperHandles.h"
#include "VeloryCore/platform/whisper/WhisperModelFile.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/IcuText.h"
#include "VeloryCore/support/Log.h"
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

bool abortRequested(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested(); }

whisper_full_params fullParams(const LocalWhisperProvider::DecodingOptions& o, const std::stop_token* stop) {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = LocalWhisperProvider::threadCount();
    p.translate = o.translate;
    // "auto" makes whisper.cpp detect the language and then transcribe; its detect_language
    // flag would stop after the detection.
    p.language = o.detectLanguage ? "auto" : o.language.c_str();
    p.detect_language = false;
    p.temperature = o.temperature;
    p.temperature_inc = o.temperatureIncrement;
    p.greedy.best_of = o.bestOfAboveZero;
    p.entropy_thold = o.entropyThreshold;
    p.logprob_thold = o.logProbabilityThreshold;
    p.no_speech_thold = o.noSpeechThreshold;
    p.suppress_blank = o.suppressBlank;
    p.suppress_nst = false;
    p.no_timestamps = o.withoutTimestamps;
    p.token_timestamps = o.wordTimestamps;
    p.max_initial_ts = o.maxInitialTimestampSeconds;
    p.no_context = true;
    p.initial_prompt = nullptr;
    p.prompt_tokens = nullptr;
    p.prompt_n_tokens = 0;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.print_special = false;
    p.abort_callback = &abortRequested;
    p.abort_callback_user_data = const_cast<std::stop_token*>(stop);
    return p;
}

}  // namespace

LocalWhisperProvider::LocalWhisperProvider(std::optional<std::filesystem::path> modelPath)
    : modelPath_(std::move(modelPath)) {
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
    const std::filesystem::path file = ModelStorage::modelFile(source);
    // A damaged file never reaches whisper.cpp in this process: it keeps the weights of a
    // load that fails part-way and aborts the process on some damaged headers.
    if (const auto problem = whisper::ModelFile::verify(file))
        throw WhisperEngineError("The Whisper model at " + SecretRedactor::redact(file.string()) +
                                 " could not be loaded: " + *problem + ".");

    whisper_context_params params = whisper_context_default_params();
    whisper::ContextPtr context(whisper_init_from_file_with_params_no_state(file.c_str(), params));
    if (!context)
        throw WhisperEngineError("The Whisper model at " + SecretRedactor::redact(file.string()) +
                                 " could not be loaded.");
    log::logger("WhisperCpp")->info("Loaded model {}", SecretRedactor::redact(file.string()));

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
    const whisper_full_params params = fullParams(options, &stop);
    const int result = whisper_full_with_state(model->context.get(), state.get(), params, pcm.data(),
                                               static_cast<int>(pcm.size()));
    throwIfStopRequested(stop);
    if (result != 0)
        throw WhisperEngineError("whisper.cpp failed to transcribe the audio (code " + std::to_string(result) + ").",
                                 result);

    std::string text;
    const int segments = whisper_full_n_segments_from_state(state.get());
    for (int i = 0; i < segments; ++i) {
        if (const char* segment = whisper_full_get_segment_text_from_state(state.get(), i)) text += segment;
    }
    std::string trimmed = icutext::toUtf8(icutext::trimmed(icutext::fromUtf8(text)));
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
