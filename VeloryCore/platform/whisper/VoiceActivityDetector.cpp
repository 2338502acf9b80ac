#include "VeloryCore/platform/whisper/VoiceActivityDetector.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/whisper/VadModelFile.h"
#include "VeloryCore/platform/llama/LibraryLog.h"

#include <whisper.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velory::whisper {

namespace {

whisper_vad_context_params contextParams() {
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = 1;  // a window is a few thousand operations: threads would cost more
    params.use_gpu = false;
    return params;
}

}  // namespace

void VoiceActivityDetector::Free::operator()(whisper_vad_context* context) const noexcept {
    whisper_vad_free(context);
}

VoiceActivityDetector::VoiceActivityDetector(const std::filesystem::path& modelFile) {
    installLibraryLogging();
    if (const auto problem = VadModelFile::problem(modelFile))
        throw SpeechRecognitionServiceError("The voice activity model at " + SecretRedactor::redact(modelFile.string()) +
                                            " could not be loaded: " + *problem + ".");
    context_.reset(whisper_vad_init_from_file_with_params(modelFile.c_str(), contextParams()));
    if (!context_)
        throw SpeechRecognitionServiceError("The voice activity model at " + SecretRedactor::redact(modelFile.string()) +
                                            " could not be loaded.");
    // whisper.cpp allocates the network's LSTM state without clearing it, and the streaming
    // call carries that state on: uncleared, a new detector starts from whatever memory held
    // and may never (or always) hear speech.
    whisper_vad_reset_state(context_.get());
}

VoiceActivityDetector::VoiceActivityDetector(std::span<const char> model) {
    installLibraryLogging();
    if (const auto problem = VadModelFile::problem(model))
        throw SpeechRecognitionServiceError("The built-in voice activity model could not be loaded: " + *problem + ".");
    struct Reader {
        std::span<const char> bytes;
        std::size_t position = 0;
    } reader{model};
    whisper_model_loader loader{};
    loader.context = &reader;
    // The structural check above makes sure whisper.cpp never asks past the end; a short
    // read would still be filled with zeros rather than run off the buffer.
    loader.read = [](void* context, void* output, std::size_t size) {
        auto* in = static_cast<Reader*>(context);
        const std::size_t available = std::min(size, in->bytes.size() - in->position);
        std::memcpy(output, in->bytes.data() + in->position, available);
        std::memset(static_cast<char*>(output) + available, 0, size - available);
        in->position += available;
        return size;
    };
    loader.eof = [](void* context) {
        auto* in = static_cast<Reader*>(context);
        return in->position >= in->bytes.size();
    };
    loader.close = [](void*) {};
    context_.reset(whisper_vad_init_with_params(&loader, contextParams()));
    if (!context_) throw SpeechRecognitionServiceError("The built-in voice activity model could not be loaded.");
    whisper_vad_reset_state(context_.get());
}

VoiceActivityDetector::~VoiceActivityDetector() = default;

void VoiceActivityDetector::reset() { whisper_vad_reset_state(context_.get()); }

std::vector<float> VoiceActivityDetector::probabilities(std::span<const float> samples) {
    if (samples.size() % kWindowSamples != 0)
        throw std::invalid_argument("The voice activity detector takes whole windows only.");
    if (samples.empty()) return {};
    if (!whisper_vad_detect_speech_no_reset(context_.get(), samples.data(), static_cast<int>(samples.size())))
        throw SpeechRecognitionServiceError("Voice activity detection failed.");
    const int count = whisper_vad_n_probs(context_.get());
    const float* probabilities = whisper_vad_probs(context_.get());
    return std::vector<float>(probabilities, probabilities + count);
}

}  // namespace velory::whisper
