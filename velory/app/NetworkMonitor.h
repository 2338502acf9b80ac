// NetworkMonitor: whether the machine has a usable network path, as one observable value.
// Optimistic: `isConnected` is true until the platform reports a path without any
// network (and stays true when the platform cannot tell). Updates may come on any thread;
// they reach `isConnected` on the GUI thread, and `isConnectedChanged` is emitted only
// when the value changes. Owned by the application state for the whole run; GUI thread.
#pragma once

#include "velory/platform/NetworkReachability.h"

#include <QObject>

#include <memory>

namespace velory::app {

class NetworkMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)

public:
    // `reachability` may be null: no updates, the value stays true.
    explicit NetworkMonitor(std::unique_ptr<NetworkReachability> reachability, QObject* parent = nullptr);
    ~NetworkMonitor() override;

    bool isConnected() const { return isConnected_; }

Q_SIGNALS:
    void isConnectedChanged(bool isConnected);

private:
    void apply(Reachability reachability);

    bool isConnected_ = true;
    std::unique_ptr<NetworkReachability> reachability_;
};

}  // namespace velory::app
