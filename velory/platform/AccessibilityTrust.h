// AccessibilityTrust: whether this process may post keystrokes into other applications.
// The paste service asks before every paste (without prompting anyone). GUI thread.
#pragma once

namespace velory::app {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() = 0;
    // Asks the desktop to offer the user the grant. X11 has no such prompt (trust comes
    // from the server's XTest), so by default nothing is shown.
    virtual void requestTrust() {}
    // Whether requestTrust() shows the user a prompt of the desktop's own (the portal's
    // consent in a Wayland session), so that no settings program need be opened for it.
    virtual bool promptsForTrust() const { return false; }
};

}  // namespace velory::app
