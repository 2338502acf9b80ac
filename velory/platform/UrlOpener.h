// UrlOpener: the port through which the application hands a web address to the desktop's
// default handler, the user's web browser. The desktop backend is DesktopUrlOpener
// (QDesktopServices); tests record what was opened. GUI thread.
#pragma once

#include <QUrl>

namespace velory::app {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the desktop could not hand the address on.
    virtual bool open(const QUrl& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

}  // namespace velory::app
