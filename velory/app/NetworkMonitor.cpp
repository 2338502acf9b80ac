#include "velory/app/NetworkMonitor.h"

#include "velory/tasks/QueuedCall.h"

namespace velory::app {

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkReachability> reachability, QObject* parent)
    : QObject(parent), reachability_(std::move(reachability)) {
    if (!reachability_) return;
    // The reachability calls back until it is destroyed, which happens before this
    // object's QObject part goes; updates still queued then are dropped with the object.
    reachability_->start([this](Reachability reachability) {
        postQueued(this, [this, reachability] { apply(reachability); });
    });
}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::apply(Reachability reachability) {
    // Unknown says nothing about the path: keep what we had.
    if (reachability == Reachability::unknown) return;
    const bool connected = reachability != Reachability::disconnected;
    if (connected == isConnected_) return;
    isConnected_ = connected;
    Q_EMIT isConnectedChanged(isConnected_);
}

}  // namespace velory::app
