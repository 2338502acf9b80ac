#include "velory/StatusItem.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velory::app {

StatusItem::StatusItem(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), trayIcon_(new QSystemTrayIcon(this)) {
    //% "Quit velory"
    quitAction_ = menu_->addAction(qtTrId("menu.quit"));
    connect(quitAction_, &QAction::triggered, this, &StatusItem::quitRequested);

    trayIcon_->setIcon(QIcon(QStringLiteral(":/icons/velory-idle.svg")));
    trayIcon_->setToolTip(QStringLiteral("velory"));
    trayIcon_->setContextMenu(menu_.get());
}

StatusItem::~StatusItem() = default;

void StatusItem::show() { trayIcon_->show(); }

}  // namespace velory::app
