// The pieces of a whisper.cpp decode that the on-device provider and the live recogniser
// share: loading a model file into a context (after its structural check), the decoding
// parameters of the provider's options, and the recognised text of a finished decode.
// Internal to VeloryCore. Stateless functions; any thread.
#pragma once

#include "VeloryCore/platform/whisper/WhisperHandles.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include <filesystem>
#include <stop_token>
#include <string>

namespace velory::whisper {

// Loads `file` as a read-only context without a state. Throws WhisperEngineError when the
// file fails its structural check or whisper.cpp cannot load it.
ContextPtr loadContext(const std::filesystem::path& file);

// whisper.cpp's parameters for `options`, decoding on `threads` threads; `stop` (which must
// outlive the decode) aborts it through whisper.cpp's abort callback.
whisper_full_params fullParams(const LocalWhisperProvider::DecodingOptions& options, int threads,
                               const std::stop_token* stop);

// The text of every segment of the state's last decode, trimmed at both ends.
std::string recognisedText(whisper_state* state);

}  // namespace velory::whisper
