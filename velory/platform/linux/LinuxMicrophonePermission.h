// LinuxMicrophonePermission: Linux desktops have no per-application microphone permission
// (the sound server lets every client of the user record), so recording is always
// authorized and there is nothing to ask. Any thread.
#pragma once

#include "velory/platform/MicrophonePermission.h"

namespace velory::app::linux_desktop {

class LinuxMicrophonePermission final : public MicrophonePermission {
public:
    MicrophoneAuthorization status() override { return MicrophoneAuthorization::authorized; }
    void request(std::function<void(bool)> answer) override { answer(true); }
};

}  // namespace velory::app::linux_desktop
