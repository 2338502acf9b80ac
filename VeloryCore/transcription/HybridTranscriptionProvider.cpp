#include "VeloryCore/transcription/HybridTranscriptionProvider.h"

#include "VeloryCore/domain/PTTLatencyTrace.h"
#include "VeloryCore/transcription/FallbackTranscriptionProvider.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include <exception>
#include <utility>

namespace velory {

HybridTranscriptionProvider::HybridTranscriptionProvider(std::shared_ptr<TranscriptionProvider> primary,
                                                         std::shared_ptr<TranscriptionProvider> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

std::string HybridTranscriptionProvider::transcribe(std::span<const std::uint8_t> audio,
                                                    const WhisperConfiguration& configuration,
                                                    std::stop_token stop) {
    std::exception_ptr primaryError;
    try {
        return primary_->transcribe(audio, configuration, stop);
    } catch (...) {
        primaryError = std::current_exception();
    }
    if (!FallbackTranscriptionProvider::shouldFallBack(primaryError)) std::rethrow_exception(primaryError);
    if (const auto trace = PTTLatencyTrace::current()) trace->recordFallback(PTTLatencyTrace::describeError(primaryError));

    try {
        return fallback_->transcribe(audio, configuration, stop);
    } catch (...) {
        // Only network failures and HTTP errors reach this point; of those, a refused key
        // is the one the user must hear about rather than the local model's complaint.
        if (isCredentialError(primaryError)) std::rethrow_exception(primaryError);
        throw;
    }
}

}  // namespace velory
