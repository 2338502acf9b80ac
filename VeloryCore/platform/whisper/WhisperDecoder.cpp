#include "VeloryCore/platform/whisper/WhisperDecoder.h"

#include "VeloryCore/platform/whisper/WhisperDecoding.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/LocalWhisperError.h"

#include <algorithm>

namespace velory::whisper {

struct WhisperModel::Context {
    ContextPtr context;
};

namespace {

// The encoder attends to 1500 positions for a full 30-s window, one per 320 samples. An
// utterance of a few seconds needs a fraction of them, and the encoder's cost follows that
// number; a margin of 64 positions keeps the end of the speech clear of the cut.
int audioContextFor(std::size_t samples) {
    const int needed = static_cast<int>(samples / 320) + 64;
    return std::min(1500, (needed + 63) / 64 * 64);
}

}  // namespace

class CppDecoder final : public WhisperDecoder {
public:
    CppDecoder(std::shared_ptr<const WhisperModel> model, const std::string& whisperCode, int threads)
        : model_(std::move(model)),
          options_(LocalWhisperProvider::decodingOptions(whisperCode)),
          threads_(threads),
          state_(whisper_init_state(model_->context_->context.get())) {
        if (!state_) throw WhisperEngineError("whisper.cpp could not allocate a decoding state.");
    }

    std::string decode(std::span<const float> samples, std::stop_token stop) override {
        throwIfStopRequested(stop);
        whisper_full_params params = fullParams(options_, threads_, &stop);
        params.audio_ctx = audioContextFor(samples.size());
        params.single_segment = false;
        const int result = whisper_full_with_state(model_->context_->context.get(), state_.get(), params, samples.data(),
                                                   static_cast<int>(samples.size()));
        throwIfStopRequested(stop);
        if (result != 0)
            throw WhisperEngineError(
                "whisper.cpp failed to transcribe the audio (code " + std::to_string(result) + ").", result);
        return recognisedText(state_.get());
    }

private:
    const std::shared_ptr<const WhisperModel> model_;  // outlives the state
    const LocalWhisperProvider::DecodingOptions options_;
    const int threads_;
    StatePtr state_;
};

WhisperModel::WhisperModel(const std::string& file)
    : context_(std::make_unique<Context>(Context{loadContext(file)})) {}

WhisperModel::~WhisperModel() = default;

std::unique_ptr<WhisperDecoder> WhisperModel::makeDecoder(const std::string& whisperCode, int threads) const {
    return std::make_unique<CppDecoder>(shared_from_this(), whisperCode, threads);
}

}  // namespace velory::whisper
