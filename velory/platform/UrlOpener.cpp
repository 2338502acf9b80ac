#include "velory/platform/UrlOpener.h"

#include <QDesktopServices>

namespace velory::app {

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace velory::app
