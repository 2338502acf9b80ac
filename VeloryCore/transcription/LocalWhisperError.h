// LocalWhisperError: what the on-device Whisper provider itself reports. what() is the
// English description the user may see; callers decide from kind(). The session pipelines
// treat emptyResult from a chunk as an empty chunk, not as a failure.
//
// Failures of whisper.cpp itself (a model file it cannot load, a decode that fails) are
// WhisperEngineError. Both are immutable and safe to share between threads.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velory {

class LocalWhisperError : public std::runtime_error {
public:
    enum class Kind : std::uint8_t { downloadFailed, modelNotLoaded, emptyResult };

    // "Model download failed: " + message. Nothing in the core throws it today.
    static LocalWhisperError downloadFailed(std::string_view message);
    // "Whisper model is not loaded. Please download a model first."
    static LocalWhisperError modelNotLoaded();
    // "No speech detected in the audio."
    static LocalWhisperError emptyResult();

    Kind kind() const { return kind_; }
    // The payload of downloadFailed; empty for the other kinds.
    const std::string& message() const { return message_; }

private:
    LocalWhisperError(Kind kind, std::string message, const std::string& description);

    Kind kind_;
    std::string message_;
};

// A model file whisper.cpp cannot load, or a decode it gives up on. `code` is whisper_full's
// result for a failed decode, 0 for a failed load.
class WhisperEngineError : public std::runtime_error {
public:
    WhisperEngineError(const std::string& description, int code = 0)
        : std::runtime_error(description), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace velory
