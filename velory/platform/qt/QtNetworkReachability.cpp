#include "velory/platform/qt/QtNetworkReachability.h"

#include <QNetworkInformation>

namespace velory::app::qt {
namespace {

Reachability fromQt(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
        case QNetworkInformation::Reachability::Disconnected: return Reachability::disconnected;
        case QNetworkInformation::Reachability::Local: return Reachability::local;
        case QNetworkInformation::Reachability::Site: return Reachability::site;
        case QNetworkInformation::Reachability::Online: return Reachability::online;
        case QNetworkInformation::Reachability::Unknown: break;
    }
    return Reachability::unknown;
}

}  // namespace

bool QtNetworkReachability::start(Handler handler) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return false;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr) return false;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [handler](QNetworkInformation::Reachability reachability) { handler(fromQt(reachability)); });
    handler(fromQt(info->reachability()));
    return true;
}

}  // namespace velory::app::qt
