#include "VeloryCore/domain/DataDisclosure.h"

namespace velory {

DataDisclosure DataDisclosure::disclosure(TranscriptionBackend backend, bool localFallback, bool ownKeyFallback,
                                          bool openAIFallback, bool cloudCorrection) {
    using D = Destination;
    DataDisclosure result;
    switch (backend) {
    case TranscriptionBackend::proxy:
        // The proxy passes audio on to Groq and Cloudflare Workers AI. OpenAI is reached
        // only through the own-key fall-back, which needs the Groq key to start from.
        result.audio = {D::zemProxy, D::groq, D::cloudflareWorkersAI};
        if (ownKeyFallback && openAIFallback) result.audio.push_back(D::openAI);
        if (cloudCorrection) result.text = {D::zemProxy, D::groq};
        result.offlineFallsBackToLocal = localFallback;
        result.proxyFallsBackToOwnKey = ownKeyFallback;
        break;
    case TranscriptionBackend::cloud:
        result.audio = {D::groq};
        if (openAIFallback) result.audio.push_back(D::openAI);
        if (cloudCorrection) result.text = {D::groq};
        result.offlineFallsBackToLocal = localFallback;
        break;
    case TranscriptionBackend::local:
        if (cloudCorrection) result.text = {D::groq};
        break;
    }
    return result;
}

}  // namespace velory
