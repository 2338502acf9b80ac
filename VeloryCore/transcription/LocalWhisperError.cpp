#include "VeloryCore/transcription/LocalWhisperError.h"

#include <utility>

namespace velory {

LocalWhisperError::LocalWhisperError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

LocalWhisperError LocalWhisperError::downloadFailed(std::string_view message) {
    std::string text(message);
    return LocalWhisperError(Kind::downloadFailed, text, "Model download failed: " + text);
}

LocalWhisperError LocalWhisperError::modelNotLoaded() {
    return LocalWhisperError(Kind::modelNotLoaded, {}, "Whisper model is not loaded. Please download a model first.");
}

LocalWhisperError LocalWhisperError::emptyResult() {
    return LocalWhisperError(Kind::emptyResult, {}, "No speech detected in the audio.");
}

}  // namespace velory
