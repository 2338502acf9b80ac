// HybridTranscriptionProvider: a network provider with the on-device provider behind it, for
// the offline fall-back. A failure that FallbackTranscriptionProvider::shouldFallBack
// accepts hands the same audio to the local model, and the fall-back is recorded on the
// dictation's latency trace when one is bound (meeting sessions bind none). It logs nothing
// of its own.
//
// Immutable after construction; any number of transcriptions may run through it at once.
#pragma once

#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <memory>

namespace velory {

class HybridTranscriptionProvider final : public TranscriptionProvider {
public:
    HybridTranscriptionProvider(std::shared_ptr<TranscriptionProvider> primary,
                                std::shared_ptr<TranscriptionProvider> fallback);

    // When both fail: a refused key (401, 403) of the primary is what is thrown; after any
    // other eligible primary failure the fallback's error is.
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override;

private:
    const std::shared_ptr<TranscriptionProvider> primary_;
    const std::shared_ptr<TranscriptionProvider> fallback_;
};

}  // namespace velory
