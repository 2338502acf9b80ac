// PasteClipboard: the clipboard as the paste service uses it: take what it holds, put the
// dictated text on it, and put the earlier contents back. On X11 that is Qt's clipboard; in
// a Wayland session the toolkit may only set the clipboard from a focused window, which a
// tray application never has, so there a backend of the compositor's data-control protocol
// stands behind it. GUI thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace velory::app {

class PasteClipboard {
public:
    // Every format of the clipboard that gave data, in the order offered; empty when the
    // clipboard held nothing. Format names are the backend's own (MIME types).
    using Snapshot = std::vector<std::pair<QString, QByteArray>>;

    virtual ~PasteClipboard() = default;

    virtual Snapshot snapshot() = 0;
    // Puts `text` on the clipboard as plain text, replacing what was there.
    virtual void writeText(const QString& text) = 0;
    // Whether the text of the last writeText is still what the clipboard holds: false once
    // any other writer, in this process or another, has replaced it.
    virtual bool holdsWrittenText() = 0;
    // Puts every format of `snapshot` back in one step; an empty snapshot changes nothing.
    virtual void restore(const Snapshot& snapshot) = 0;
};

}  // namespace velory::app
