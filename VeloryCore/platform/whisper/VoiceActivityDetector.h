// VoiceActivityDetector: Silero VAD through whisper.cpp's VAD API, streaming. It owns one
// VAD context, so its network state carries from call to call: the speech probability of a
// window depends on what came before, as the model was trained.
//
// It takes whole windows only. whisper.cpp zero-pads a partial window, which would feed
// silence into the network's state in the middle of speech; callers keep the remainder
// for the next call.
//
// Owned and called by one analyzer thread; not thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <span>
#include <vector>

struct whisper_vad_context;

namespace velory::whisper {

class VoiceActivityDetector {
public:
    static constexpr std::size_t kWindowSamples = 512;  // 32 ms at 16 kHz

    // Throws SpeechRecognitionServiceError when the file fails its structural check or
    // whisper.cpp cannot load it.
    explicit VoiceActivityDetector(const std::filesystem::path& modelFile);
    // The same from a model held in memory (the one built into the program), read in place.
    explicit VoiceActivityDetector(std::span<const char> model);
    ~VoiceActivityDetector();
    VoiceActivityDetector(const VoiceActivityDetector&) = delete;
    VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

    // The speech probability (0 to 1) of each whole window of `samples`, whose length must
    // be a multiple of kWindowSamples. Throws SpeechRecognitionServiceError when whisper.cpp
    // fails.
    std::vector<float> probabilities(std::span<const float> samples);

    // Forgets what was heard, so the next window starts a new recording.
    void reset();

private:
    struct Free {
        void operator()(whisper_vad_context* context) const noexcept;
    };
    std::unique_ptr<whisper_vad_context, Free> context_;
};

}  // namespace velory::whisper
