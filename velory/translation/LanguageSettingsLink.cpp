/*
 * Registers itself by slot name as the process's handler for one URL scheme, and turns a request
 * for one exact address into a call of the given function.
 */
#include "velory/translation/LanguageSettingsLink.h"

#include <QDesktopServices>

#include <utility>

namespace velory::app {

LanguageSettingsLink::LanguageSettingsLink(std::function<void()> openLanguageSettings, QObject* parent)
    : QObject(parent), openLanguageSettings_(std::move(openLanguageSettings)) {
    QDesktopServices::setUrlHandler(scheme(), this, "open");
}

LanguageSettingsLink::~LanguageSettingsLink() { QDesktopServices::unsetUrlHandler(scheme()); }

void LanguageSettingsLink::open(const QUrl& url) {
    // An empty std::function would throw when called.
    if (url == QUrl(address()) && openLanguageSettings_) openLanguageSettings_();
}

}  // namespace velory::app
