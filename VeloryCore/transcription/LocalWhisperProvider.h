// LocalWhisperProvider: the TranscriptionProvider that runs Whisper on this machine with
// whisper.cpp. It serves the local transcription mode, the fall-back target of the hybrid
// chain and the chunk transcription of sessions in local mode.
//
// The application core creates it lazily, keeps it, calls loadModel() once per selected
// variant and checks isModelLoaded() before relying on it. The loaded model is one
// read-only whisper.cpp context behind a shared pointer: a transcription holds its own
// reference while it runs, so a later load or unload never disturbs it. Each transcription
// decodes in a whisper_state of its own, so any number may run at once on any threads.
// The lock guards only the model slot and is never held across loading or decoding.
#pragma once

#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class LocalWhisperProvider final : public TranscriptionProvider {
public:
    // The decoding settings handed to whisper.cpp for one transcription: standard Whisper
    // decoding, greedy at temperature 0, falling back in steps of 0.2 up to 1.0 (five
    // fall-backs) when a window fails the thresholds, with timestamps, and no prompt.
    struct DecodingOptions {
        std::string language;               // empty: detect the language
        bool detectLanguage = true;
        bool translate = false;
        float temperature = 0.0f;
        float temperatureIncrement = 0.2f;
        int bestOfAboveZero = 5;            // candidates sampled at temperatures above 0
        float entropyThreshold = 2.4f;      // whisper.cpp's form of the compression-ratio test
        float logProbabilityThreshold = -1.0f;
        float noSpeechThreshold = 0.6f;
        bool suppressBlank = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        float maxInitialTimestampSeconds = 0.0f;  // 0: no limit
        bool usesPrompt = false;

        bool operator==(const DecodingOptions&) const = default;
    };

    // With `modelPath` (a model folder or file, usually ModelManager::modelPath()), every
    // load reads that path and ignores the variant. Without it, a load reads the variant's
    // entry in the default models folder. `decodeThreads` (at least 1) is how many threads
    // each decode computes on; 0 takes threadCount().
    explicit LocalWhisperProvider(std::optional<std::filesystem::path> modelPath = std::nullopt,
                                  int decodeThreads = 0);
    ~LocalWhisperProvider() override;

    LocalWhisperProvider(const LocalWhisperProvider&) = delete;
    LocalWhisperProvider& operator=(const LocalWhisperProvider&) = delete;

    // Loads the model and makes it the one transcriptions use, replacing any earlier one.
    // Blocking; call from a worker thread. The file is checked first (ModelFile::verify:
    // its layout, and the first time, a trial load in a helper process). On failure
    // (WhisperEngineError for a file refused or one whisper.cpp cannot load,
    // ModelStorageError for a bad name or missing file) the previously loaded model, if
    // any, stays.
    void loadModel(std::string_view variant);
    bool isModelLoaded() const;
    // Empties the slot; transcriptions in flight finish on the model they took.
    void unloadModel();

    // Uses only the configuration's language. Throws LocalWhisperError::modelNotLoaded
    // before a successful load, LocalWhisperError::emptyResult when nothing but white space
    // is recognised, WhisperEngineError when whisper.cpp fails, and CancellationError when
    // `stop` is requested during the decode. Returns the text trimmed at both ends.
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override;

    // 16 kHz samples from WAV bytes: when the data holds at least 44 bytes and starts with
    // "RIFF" the 44-byte header is skipped, otherwise every byte is sample data; the rest is
    // read as signed 16-bit little-endian values (an odd last byte is ignored), each divided
    // by 32767.
    static std::vector<float> samples(std::span<const std::uint8_t> audio);
    static DecodingOptions decodingOptions(std::string_view language);
    // The decoding threads whisper.cpp uses by default: min(4, hardware threads).
    static int threadCount();

private:
    struct Model;

    const std::optional<std::filesystem::path> modelPath_;
    const int decodeThreads_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Model> model_;
};

}  // namespace velory
