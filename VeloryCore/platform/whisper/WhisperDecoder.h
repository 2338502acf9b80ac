// WhisperDecoder: one decoding slot of the live recogniser, the seam between an analyzer
// and whisper.cpp. The real decoder owns a whisper_state on the shared model context, so
// each analyzer decodes in buffers of its own; tests wrap it to hold or fail a decode.
//
// decode() is called by the live decode scheduler's thread only, one call at a time.
#pragma once

#include <memory>
#include <span>
#include <stop_token>
#include <string>

namespace velory::whisper {

class WhisperModel;

class WhisperDecoder {
public:
    virtual ~WhisperDecoder() = default;

    // The text of `samples` (16 kHz mono), trimmed; empty when nothing was recognised.
    // Throws WhisperEngineError when whisper.cpp fails and CancellationError when `stop` is
    // requested during the decode.
    virtual std::string decode(std::span<const float> samples, std::stop_token stop) = 0;
};

// The loaded model of the live recogniser: one read-only whisper.cpp context that every
// analyzer's decoder shares. Held by shared_ptr; immutable after loading; any thread.
class WhisperModel : public std::enable_shared_from_this<WhisperModel> {
public:
    // Throws WhisperEngineError when the file fails its check or cannot be loaded.
    explicit WhisperModel(const std::string& file);
    ~WhisperModel();
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    // A decoder with a state of its own, holding the model while it lives, fixed to `whisperCode`'s language, decoding on
    // `threads` threads. Throws WhisperEngineError when the state cannot be allocated.
    std::unique_ptr<WhisperDecoder> makeDecoder(const std::string& whisperCode, int threads) const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
    friend class CppDecoder;
};

}  // namespace velory::whisper
