// ClipboardReadWatcher: tells the paste service when the application receiving the paste
// has read the clipboard, so the earlier contents are put back only after the read. On
// X11 the target reads on request, after the keystroke; restoring at a fixed delay would
// hand a slow target the earlier contents instead of the dictation. GUI thread.
#pragma once

#include <functional>

namespace velory::app {

class ClipboardReadWatcher {
public:
    virtual ~ClipboardReadWatcher() = default;

    // Called right after the keystroke: remembers which client has the keyboard focus and
    // calls `onRead` once, on the GUI thread after the answer has gone out, when that
    // client has read the data of the clipboard this process owns. Listing the formats
    // does not count, nor do reads by other clients (a clipboard manager). A new `arm`
    // replaces the earlier one.
    virtual void arm(std::function<void()> onRead) = 0;
    // Forgets the armed callback; it will not be called.
    virtual void disarm() = 0;

    // Whether this process still owns the clipboard, asked of the display server itself:
    // another client's copy reaches the toolkit as an event that may still be queued.
    // True where the server cannot be asked.
    virtual bool serverSaysWeOwnClipboard() { return true; }
};

// For desktops where reads cannot be seen: the restore waits for its time bound alone.
class NoClipboardReadWatcher final : public ClipboardReadWatcher {
public:
    void arm(std::function<void()>) override {}
    void disarm() override {}
};

}  // namespace velory::app
