// TranscriptionProvider: the one interface through which every speech-to-text engine is
// reached (cloud Whisper API clients, the proxy service, the on-device model and the
// chains that combine them), so callers never know which engine they hold.
//
// transcribe() is a blocking call that may be made from any worker thread and by several
// threads at once; implementations keep their fixed settings immutable and guard any
// mutable state themselves. A stop request on `stop` cancels the work in flight; the
// call then throws CancellationError (or the error the cancelled work produced).
#pragma once

#include "VeloryCore/domain/WhisperConfiguration.h"

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

namespace velory {

class TranscriptionProvider {
public:
    virtual ~TranscriptionProvider() = default;

    // `audio` holds a complete WAV file (16-bit PCM, mono, 16 kHz, 44-byte header).
    // Returns the recognised text as the engine gave it (implementations may trim or
    // filter; each says so). Cloud clients throw GroqAPIError, NetworkError or
    // CancellationError; the proxy provider in a build without a proxy service throws
    // ServiceNotConfiguredError.
    virtual std::string transcribe(std::span<const std::uint8_t> audio,
                                   const WhisperConfiguration& configuration,
                                   std::stop_token stop) = 0;
};

}  // namespace velory
