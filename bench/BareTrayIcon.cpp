// velory-bare-tray: the reference of the tray start benchmark: a QSystemTrayIcon and nothing
// else, from the same Qt, with an 18 x 18 icon drawn at start as the application's is.
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velory-bare-tray"));
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap image(18, 18);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QApplication::palette().windowText());
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(3, 3, 12, 12));
    }
    QSystemTrayIcon icon{QIcon(image)};
    icon.setToolTip(QStringLiteral("bare"));
    icon.show();
    return QApplication::exec();
}
