// HeadlessSway: a private Wayland compositor for the tests of the Wayland backends: sway
// with its headless backend and no input devices, in a runtime folder of its own, so the
// clients a test starts (the paste target, wl-paste) and the backends under test meet on
// it and nowhere else. sway refuses to run as root, and CI runs as root: there it runs as
// the unprivileged user "nobody", whose socket root may still use. Nothing here waits for
// a time: the start waits for the socket, and a hang is what CTest reports at its limit.
// GUI thread.
#pragma once

#include "tests/fixtures/EventWaiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace velory::test {

class HeadlessSway {
public:
    // Empty when sway can run here; otherwise why not (the tests skip with it).
    static QString unavailableReason() {
        if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty())
            return QStringLiteral("sway is not installed (scripts/bootstrap installs it)");
        return {};
    }

    HeadlessSway() {
        if (!runtime_.isValid()) throw std::runtime_error("no temporary folder for the compositor");
        const QString config = runtime_.filePath(QStringLiteral("config"));
        QFile file(config);
        // Every window full-size and focused as it maps: the paste target gets the keys.
        if (!file.open(QIODevice::WriteOnly) || file.write("default_border none\n") < 0)
            throw std::runtime_error("the compositor's configuration could not be written");
        file.close();

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("HOME"), runtime_.path());
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());

        QString program = QStringLiteral("sway");
        QStringList arguments{QStringLiteral("-c"), config};
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr) throw std::runtime_error("no user \"nobody\" to run the compositor as");
            for (const QString& path : {runtime_.path(), config})
                if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                    throw std::runtime_error("the compositor's folder could not be handed to \"nobody\"");
            arguments.prepend(program);
            arguments = QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + arguments;
            program = QStringLiteral("runuser");
        }
        process_.start(program, arguments);
        if (!process_.waitForStarted()) throw std::runtime_error("sway did not start");
        processEventsUntil(
            [&] {
                if (process_.state() == QProcess::NotRunning) throw std::runtime_error("sway ended at its start");
                return !socketName().isEmpty();
            },
            "sway's Wayland socket");
    }

    ~HeadlessSway() {
        process_.terminate();
        if (!process_.waitForFinished(10'000)) process_.kill();
        process_.waitForFinished();
    }
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // The socket's full path, for a connection of this process.
    QString socketPath() const { return runtime_.filePath(socketName()); }

    // What a client of this compositor needs in its environment; Qt clients on Wayland.
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("DISPLAY"));
        return environment;
    }

private:
    // sway picks the name ("wayland-1"); its lock file appears first, the socket then.
    QString socketName() const {
        const QStringList sockets =
            QDir(runtime_.path()).entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : sockets)
            if (!name.endsWith(QLatin1String(".lock"))) return name;
        return {};
    }

    QTemporaryDir runtime_;
    QProcess process_;
};

}  // namespace velory::test
