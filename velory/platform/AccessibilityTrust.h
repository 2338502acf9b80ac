// AccessibilityTrust: whether this process may post keystrokes into other applications.
// The paste service asks before every paste (without prompting anyone). GUI thread.
#pragma once

namespace velory::app {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() = 0;
};

}  // namespace velory::app
