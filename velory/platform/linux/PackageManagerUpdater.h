// PackageManagerUpdater: on Linux the distribution's package manager installs velory's
// updates, so a check tells the user that, in a small window of its own. GUI thread.
#pragma once

#include "velory/platform/Updater.h"

#include <QPointer>

#include <QMessageBox>

namespace velory::app {

class PackageManagerUpdater final : public Updater {
public:
    PackageManagerUpdater();
    ~PackageManagerUpdater() override;

    void checkForUpdates() override;

    // The message shown by the last check, while it is open.
    QMessageBox* message() const { return message_.data(); }

private:
    QPointer<QMessageBox> message_;
};

}  // namespace velory::app
