// QtNetworkReachability: the network path status from QNetworkInformation (NetworkManager
// on most desktops). Created and destroyed on the GUI thread, where Qt reports changes.
#pragma once

#include "velory/platform/NetworkReachability.h"

#include <QObject>

namespace velory::app::qt {

class QtNetworkReachability final : public QObject, public NetworkReachability {
    Q_OBJECT

public:
    explicit QtNetworkReachability(QObject* parent = nullptr) : QObject(parent) {}

    // False when Qt has no reachability backend on this machine.
    bool start(Handler handler) override;
};

}  // namespace velory::app::qt
