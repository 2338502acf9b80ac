#include "VeloryCore/domain/PushToTalkRules.h"

namespace velory {

PressResponse PushToTalkRules::response(DictationActivity activity) {
    switch (activity) {
    case DictationActivity::idle:
    case DictationActivity::completed:
    case DictationActivity::failed:
        return PressResponse::startRecording;
    case DictationActivity::recording:
        return PressResponse::ignore;
    case DictationActivity::processing:
        return PressResponse::refuseBusy;
    }
    return PressResponse::ignore;
}

bool PushToTalkRules::isTooShort(Seconds heldDuration) { return heldDuration < minimumHoldDuration; }

std::optional<PushToTalkRules::Seconds> PushToTalkRules::autoResetDelay(DictationActivity activity) {
    if (activity == DictationActivity::completed) return completedResetDelay;
    return std::nullopt;
}

}  // namespace velory
