// StatusItem: velory's icon in the desktop's system tray and its menu. Lives on the GUI
// thread for the whole run; owned by the application object.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velory::app {

class StatusItem final : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void show();

    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    QMenu* menu() const { return menu_.get(); }
    QAction* quitAction() const { return quitAction_; }

Q_SIGNALS:
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;  // QMenu takes no QObject parent from a non-widget
    QSystemTrayIcon* trayIcon_ = nullptr;
    QAction* quitAction_ = nullptr;
};

}  // namespace velory::app
