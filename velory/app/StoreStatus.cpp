#include "velory/app/StoreStatus.h"

#include <QDir>

namespace velory::app {

QString storeFailureReasonText(const StoreOpenFailure& failure) {
    using Reason = StoreOpenFailure::Reason;
    switch (failure.reason) {
    //% "The history file is damaged: it is no longer a database."
    case Reason::notADatabase: return qtTrId("store.reason.not_a_database");
    //% "The history file is damaged: its contents are malformed."
    case Reason::malformed: return qtTrId("store.reason.malformed");
    //% "Another program has the history file locked."
    case Reason::locked: return qtTrId("store.reason.locked");
    //% "Permission to read or write the history file was refused."
    case Reason::permissionDenied: return qtTrId("store.reason.permission_denied");
    //% "The disk that holds the history file is full."
    case Reason::diskFull: return qtTrId("store.reason.disk_full");
    //% "The disk failed while reading or writing the history file."
    case Reason::diskError: return qtTrId("store.reason.disk_error");
    //% "Something that is not a file is where the history file belongs."
    case Reason::notAFile: return qtTrId("store.reason.not_a_file");
    //% "There is no folder for the history: neither XDG_DATA_HOME nor HOME is set."
    case Reason::noDataFolder: return qtTrId("store.reason.no_data_folder");
    case Reason::other: break;
    }
    //% "The history file could not be opened: %1"
    return qtTrId("store.reason.other %1").arg(QString::fromStdString(failure.detail));
}

QString displayPath(const std::filesystem::path& path) {
    const QString text = QString::fromStdString(path.string());
    const QString home = QDir::homePath();
    if (home.size() > 1 && text.startsWith(home + u'/')) return u'~' + text.mid(home.size());
    return text;
}

}  // namespace velory::app
