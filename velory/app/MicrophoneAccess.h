// requestMicrophoneAccess: the one place that asks whether the application may record the
// microphone. Authorized: true at once; never asked: the platform's prompt, and its answer;
// denied or restricted: false without asking. A coroutine that may be awaited from any
// thread with an event loop; the permission must outlive it.
#pragma once

#include "velory/platform/MicrophonePermission.h"

#include <QCoroTask>

namespace velory::app {

QCoro::Task<bool> requestMicrophoneAccess(MicrophonePermission& permission);

}  // namespace velory::app
