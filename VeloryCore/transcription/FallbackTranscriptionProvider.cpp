#include "VeloryCore/transcription/FallbackTranscriptionProvider.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include <utility>

namespace velory {
namespace {

std::vector<std::shared_ptr<TranscriptionProvider>> chain(std::shared_ptr<TranscriptionProvider> primary,
                                                          std::vector<std::shared_ptr<TranscriptionProvider>> rest) {
    std::vector<std::shared_ptr<TranscriptionProvider>> all;
    all.reserve(rest.size() + 1);
    all.push_back(std::move(primary));
    for (auto& provider : rest) all.push_back(std::move(provider));
    return all;
}

const GroqAPIError* asHttpError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GroqAPIError& e) {
        return e.isHttpError() ? &e : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

FallbackTranscriptionProvider::FallbackTranscriptionProvider(
    std::shared_ptr<TranscriptionProvider> primary, std::vector<std::shared_ptr<TranscriptionProvider>> fallbacks)
    : providers_(chain(std::move(primary), std::move(fallbacks))) {}

bool FallbackTranscriptionProvider::shouldFallBack(const std::exception& error) {
    if (const auto* api = dynamic_cast<const GroqAPIError*>(&error)) {
        if (const auto code = api->proxyErrorCode(); code && code->isFinal()) return false;
        if (!api->isHttpError()) return false;
        const int status = api->statusCode();
        return (status >= 500 && status <= 599) || status == 401 || status == 403 || status == 429;
    }
    if (const auto* network = dynamic_cast<const NetworkError*>(&error)) {
        switch (network->kind()) {
            case NetworkErrorKind::notConnected:
            case NetworkErrorKind::timedOut:
            case NetworkErrorKind::connectionLost:
            case NetworkErrorKind::cannotFindHost:
            case NetworkErrorKind::cannotConnectToHost:
            case NetworkErrorKind::dnsLookupFailed:
                return true;
            case NetworkErrorKind::other:
                return false;
        }
    }
    return false;
}

bool FallbackTranscriptionProvider::shouldFallBack(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return shouldFallBack(e);
    } catch (...) {
        return false;
    }
}

std::string FallbackTranscriptionProvider::transcribe(std::span<const std::uint8_t> audio,
                                                      const WhisperConfiguration& configuration,
                                                      std::stop_token stop) {
    if (providers_.empty()) throw GroqAPIError::invalidResponse();
    const auto logger = log::logger("FallbackProvider");
    std::exception_ptr credentialError;
    std::exception_ptr lastError;
    for (std::size_t i = 0; i < providers_.size(); ++i) {
        try {
            std::string text = providers_[i]->transcribe(audio, configuration, stop);
            if (i >= 1) logger->info("Fallback provider #{} succeeded", i);
            return text;
        } catch (...) {
            lastError = std::current_exception();
        }
        if (!shouldFallBack(lastError)) std::rethrow_exception(lastError);
        if (const GroqAPIError* http = asHttpError(lastError)) {
            logger->error("Provider #{} failed with HTTP {}, trying next provider", i, http->statusCode());
            if (!credentialError && isCredentialError(lastError)) credentialError = lastError;
        } else {
            logger->error("Provider #{} failed with network error, trying next provider", i);
        }
    }
    std::rethrow_exception(credentialError ? credentialError : lastError);
}

}  // namespace velory
