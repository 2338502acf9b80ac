#include "velory/platform/linux/PackageManagerUpdater.h"

#include "velory/ui/TokenDialog.h"

#include <QMessageBox>

namespace velory::app {

PackageManagerUpdater::PackageManagerUpdater() = default;

PackageManagerUpdater::~PackageManagerUpdater() { delete message_.data(); }

void PackageManagerUpdater::checkForUpdates() {
    if (message_) {
        message_->raise();
        message_->activateWindow();
        return;
    }
    // Not modal: a tray program has no window of its own to block.
    //% "Updates for velory come from your system's package manager."
    message_ = new QMessageBox(QMessageBox::Information, qtTrId("menu.check_updates"), qtTrId("updates.package_manager"),
                               QMessageBox::Ok);
    message_->setAttribute(Qt::WA_DeleteOnClose);
    message_->setModal(false);
    applyDialogTokens(*message_);
    message_->show();
}

}  // namespace velory::app
