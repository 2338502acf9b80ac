// PushToTalkRules: what a push-to-talk press does in each phase of a dictation, how short
// a hold is discarded, how long a recording may last and when a finished dictation
// returns to rest. Constants and pure decisions; any thread.
#pragma once

#include "VeloryCore/domain/DictationActivity.h"
#include "VeloryCore/domain/PressResponse.h"

#include <chrono>
#include <optional>

namespace velory {

class PushToTalkRules {
public:
    using Seconds = std::chrono::duration<double>;

    PushToTalkRules() = delete;

    // A hold shorter than this is discarded; exactly this long is kept.
    static constexpr Seconds minimumHoldDuration{0.5};
    // The recording watchdog stops a recording after this long.
    static constexpr Seconds maximumRecordingDuration{300.0};
    // A completed dictation shows its result this long before returning to rest.
    static constexpr Seconds completedResetDelay{2.0};

    // A press during processing is refused, during recording ignored; after a finished or
    // failed dictation it starts a new one at once, without waiting for the return to rest.
    static PressResponse response(DictationActivity activity);

    static bool isTooShort(Seconds heldDuration);

    // completedResetDelay after `completed`; no automatic return after any other phase.
    static std::optional<Seconds> autoResetDelay(DictationActivity activity);
};

}  // namespace velory
