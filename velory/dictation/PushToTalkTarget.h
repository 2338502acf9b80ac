// PushToTalkTarget: what the push-to-talk key drives. The hotkey manager sits below the
// application's state and calls it only through this: whether the hotkey is on, the press
// and the release.
#pragma once

#include <QCoroTask>

namespace velory::app {

class PushToTalkTarget {
public:
    virtual bool hotkeyEnabled() const = 0;
    // The key went down.
    virtual void startRecording() = 0;
    // The key came up; the flow runs on by itself from its first suspension.
    virtual QCoro::Task<> stopRecordingAndTranscribe() = 0;

protected:
    ~PushToTalkTarget() = default;
};

}  // namespace velory::app
