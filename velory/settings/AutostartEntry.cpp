#include "velory/settings/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velory::app {
namespace {

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is not a location desktops look in (Qt's standard paths
    // would take it as it stands), so the default folder applies.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString autostartFolder() { return configHome() + QStringLiteral("/autostart"); }

}  // namespace

QString AutostartEntry::path() { return autostartFolder() + QLatin1Char('/') + QLatin1String(kFileName); }

QString AutostartEntry::quoteExecArgument(const QString& argument) {
    // Desktop files split the Exec line like a shell: an argument holding a reserved
    // character is quoted, and inside quotes '"', '`', '$' and '\' take a backslash. '%'
    // starts a field code anywhere, so a literal one is doubled.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) needsQuotes = true;
    QString escaped;
    for (const QChar c : argument) {
        if (c == QLatin1Char('%')) {
            escaped += QStringLiteral("%%");
            continue;
        }
        if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                            c == QLatin1Char('\\')))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return needsQuotes ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

QByteArray AutostartEntry::contents(const QString& executable) {
    // A value is a string in which '\' escapes; the quoted Exec argument is written with its
    // backslashes doubled so that reading the value gives the argument back.
    QString exec = quoteExecArgument(executable);
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    QString text = QStringLiteral(
                       "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=velory\n"
                       "Exec=%1\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
                       .arg(exec);
    return text.toUtf8();
}

void AutostartEntry::install(const QString& executable) {
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder))
        throw AutostartError("Could not create the autostart folder " + folder.toStdString());
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        throw AutostartError("Could not write " + path().toStdString() + ": " + file.errorString().toStdString());
    file.write(contents(executable));
    if (!file.commit())
        throw AutostartError("Could not write " + path().toStdString() + ": " + file.errorString().toStdString());
}

void AutostartEntry::remove() {
    const QString entry = path();
    const QFileInfo info(entry);
    if (!info.exists() && !info.isSymLink()) return;  // nothing starts at login already
    QFile file(entry);
    if (!file.remove())
        throw AutostartError("Could not remove " + entry.toStdString() + ": " + file.errorString().toStdString());
}

bool AutostartEntry::exists() { return QFileInfo::exists(path()); }

}  // namespace velory::app
