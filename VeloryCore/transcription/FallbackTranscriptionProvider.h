// FallbackTranscriptionProvider: tries an ordered list of providers one after the other, so
// a second cloud service can stand behind the first (the Groq client with the OpenAI client
// behind it, or the proxy provider with the user's own Groq client behind it). Each
// fall-over is logged in the "FallbackProvider" category.
//
// shouldFallBack() is the one rule, shared with HybridTranscriptionProvider, for which
// failures another provider may survive: the network down or unreachable, a server error
// (5xx), refused credentials (401, 403) or a rate limit (429), unless the proxy service
// named a final condition such as a used-up quota.
//
// Immutable after construction: any number of transcriptions may run through one instance
// at once, from any threads. Within one transcription the members run one after the other.
#pragma once

#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <exception>
#include <memory>
#include <vector>

namespace velory {

class FallbackTranscriptionProvider final : public TranscriptionProvider {
public:
    FallbackTranscriptionProvider(std::shared_ptr<TranscriptionProvider> primary,
                                  std::vector<std::shared_ptr<TranscriptionProvider>> fallbacks);

    // Returns the first member's text that succeeds. A failure the rule does not cover is
    // thrown at once. When every member failed, the first credential error (401, 403) is
    // thrown if there was one, so a refused key is what the user hears about; otherwise the
    // last member's error.
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override;

    static bool shouldFallBack(const std::exception& error);
    static bool shouldFallBack(const std::exception_ptr& error);

private:
    const std::vector<std::shared_ptr<TranscriptionProvider>> providers_;
};

}  // namespace velory
