/*
 * Holds back the message of an early chunk failure until a third in a row, a finished segment or
 * the stop settles it.
 */
#include "velory/sessions/SessionErrorRule.h"

#include <utility>

namespace velory::app {

std::optional<QString> SessionErrorRule::failed(const QString& message) {
    if (engine_ == LiveEngineKind::appleNative) return message;
    ++failuresInARow_;
    if (failuresInARow_ >= kChunkFailuresShown) {
        // Cleared because this failure is shown now; the stop must not repeat it.
        unshown_.reset();
        return message;
    }
    unshown_ = message;
    return std::nullopt;
}

void SessionErrorRule::segmentArrived() {
    failuresInARow_ = 0;
    unshown_.reset();
}

std::optional<QString> SessionErrorRule::takeUnshownAtStop() { return std::exchange(unshown_, std::nullopt); }

}  // namespace velory::app
