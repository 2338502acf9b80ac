// MicrophonePermission: the platform's answer to whether this application may record the
// microphone, and its prompt. Any thread.
#pragma once

#include <functional>

namespace velory::app {

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;

    virtual MicrophoneAuthorization status() = 0;
    // Asks the user; `answer` is called once with the decision, on any thread.
    virtual void request(std::function<void(bool granted)> answer) = 0;
};

}  // namespace velory::app
