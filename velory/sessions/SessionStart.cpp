/*
 * Runs the steps of a session start in order: microphone permission, further check, local model,
 * capture. A returned text is the message to show. No text means either that capture started or
 * that the start is no longer wanted, so the caller must tell these apart itself.
 */
#include "velory/sessions/SessionStart.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/ErrorMessages.h"
#include "velory/app/MicrophoneAccess.h"
#include "velory/tasks/FailureOf.h"
#include "velory/tasks/PoolTask.h"

namespace velory::app {

QCoro::Task<std::optional<QString>> runSessionStart(AppState& appState, const SessionStartSteps& stepsArgument,
                                                    const std::function<bool()>& stillWantedArgument) {
    // Copied before the first suspension: the caller's may be gone by the time it resumes.
    const SessionStartSteps steps = stepsArgument;
    const std::function<bool()> stillWanted = stillWantedArgument;
    // Stays false when no permission object was given, which ends in the denied message.
    bool granted = false;
    if (steps.microphonePermission) granted = co_await requestMicrophoneAccess(*steps.microphonePermission);
    // Asked again after each wait and before any failure is reported, so an abandoned start shows
    // no error.
    if (!stillWanted()) co_return std::nullopt;
    if (!granted) co_return qtTrId("error.mic_permission_denied");

    if (steps.furtherCheck)
        if (std::optional<QString> refused = steps.furtherCheck()) co_return refused;

    if (steps.needsLocalModel) {
        QCoro::Task<> preparing = appState.prepareLocalModelIfNeeded();
        const std::exception_ptr failure = co_await failureOf(preparing);
        if (!stillWanted()) co_return std::nullopt;
        if (failure) co_return userFacingMessage(failure);
    }

    // Starts capture on the pool, keeping the GUI thread free meanwhile.
    QFuture<void> started = runOnPool(*appState.services().pool, steps.startCapture);
    const std::exception_ptr failure = co_await failureOf(started);
    if (!stillWanted() || !failure) co_return std::nullopt;
    co_return userFacingMessage(failure);
}

}  // namespace velory::app
