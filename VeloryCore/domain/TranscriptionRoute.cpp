#include "VeloryCore/domain/TranscriptionRoute.h"

namespace velory {

TranscriptionRoute TranscriptionRoute::resolve(TranscriptionBackend backend, bool localModelReady,
                                               bool offlineFallbackEnabled, bool hasOwnKey) {
    const bool localFallback = offlineFallbackEnabled && localModelReady;
    switch (backend) {
    case TranscriptionBackend::proxy:
        return {Proxy{.ownKeyFallback = hasOwnKey, .localFallback = localFallback}};
    case TranscriptionBackend::cloud:
        return {Cloud{.localFallback = localFallback}};
    case TranscriptionBackend::local:
        if (localModelReady) return {Local{}};
        return {Unavailable{}};
    }
    return {Unavailable{}};
}

}  // namespace velory
