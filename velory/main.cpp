#include "velory/StatusItem.h"

#include "VeloryCore/platform/whisper/OpenMpWaitPolicy.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    velory::whisper::ensurePassiveOpenMpWaiting(argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velory"));
    QApplication::setOrganizationName(QStringLiteral("velory"));
    QApplication::setDesktopFileName(QStringLiteral("velory"));
    // A tray application keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("velory"), QStringLiteral("_"), QStringLiteral(":/i18n")) ||
        translator.load(QStringLiteral(":/i18n/velory_en")))
        QApplication::installTranslator(&translator);

    velory::app::StatusItem statusItem;
    QObject::connect(&statusItem, &velory::app::StatusItem::quitRequested, &app, &QApplication::quit);
    statusItem.show();
    return QApplication::exec();
}
