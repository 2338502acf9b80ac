// WaylandClipboardReadWatcher: the paste target's read of the dictated text, as the
// data-control clipboard hears it (a read of our source after the keystroke). GUI thread;
// the clipboard must outlive it.
#pragma once

#include "velory/platform/ClipboardReadWatcher.h"
#include "velory/platform/wayland/WaylandDataControlClipboard.h"

namespace velory::app::wayland {

class WaylandClipboardReadWatcher final : public ClipboardReadWatcher {
public:
    explicit WaylandClipboardReadWatcher(WaylandDataControlClipboard& clipboard) : clipboard_(clipboard) {}
    ~WaylandClipboardReadWatcher() override { clipboard_.setReadHandler({}); }

    void arm(std::function<void()> onRead) override { clipboard_.setReadHandler(std::move(onRead)); }
    void disarm() override { clipboard_.setReadHandler({}); }
    // The clipboard asks the compositor itself (holdsWrittenText), so nothing to add here.

private:
    WaylandDataControlClipboard& clipboard_;
};

}  // namespace velory::app::wayland
