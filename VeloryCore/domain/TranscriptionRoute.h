// TranscriptionRoute: the engines a transcription actually tries, in order, resolved from
// the chosen backend, the readiness of the on-device model, the offline fall-back switch
// and whether the user stored an own Groq key. A plain value; any thread.
#pragma once

#include "VeloryCore/domain/TranscriptionBackend.h"

#include <variant>

namespace velory {

struct TranscriptionRoute {
    // Cloud transcription; on a failure that calls for it, the on-device model when
    // localFallback.
    struct Cloud {
        bool localFallback = false;
        bool operator==(const Cloud&) const = default;
    };
    // The proxy service first; then the user's own Groq key when ownKeyFallback; then the
    // on-device model when localFallback.
    struct Proxy {
        bool ownKeyFallback = false;
        bool localFallback = false;
        bool operator==(const Proxy&) const = default;
    };
    // The on-device model only.
    struct Local {
        bool operator==(const Local&) const = default;
    };
    // Local transcription was chosen but the on-device model is not ready.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };

    std::variant<Cloud, Proxy, Local, Unavailable> value;

    bool operator==(const TranscriptionRoute&) const = default;

    // `localModelReady`: the on-device model is loaded and is the selected one. The
    // offline fall-back never leads to a model that is not ready; `hasOwnKey` matters only
    // for the proxy backend.
    static TranscriptionRoute resolve(TranscriptionBackend backend, bool localModelReady,
                                      bool offlineFallbackEnabled, bool hasOwnKey);
};

}  // namespace velory
