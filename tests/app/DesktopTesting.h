// Helpers of the desktop tests: the event loop run until something happened, the paste
// target program in its own process, command-line X clients (xdotool, xclip), and a
// second X server without XTEST. Nothing here waits for a time: each wait ends on the
// event it waits for, and a hang is the failure CTest reports at its timeout.
#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "tests/programs/PasteTargetProcess.h"

#include <deque>

namespace velory::test {

// Runs an X client to its end while this process keeps answering X requests (it may be
// the clipboard's owner the client reads from). Returns its standard output.
inline QByteArray runClient(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                            bool mustSucceed = true,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    processEventsUntil([&] { return process.state() == QProcess::NotRunning; });
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    if (mustSucceed)
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(u' ').toStdString();
    else if (process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

inline void xdotool(const QStringList& arguments) { runClient(QStringLiteral("xdotool"), arguments); }

// What the clipboard holds, read by a new client (xclip) that has no cache of earlier
// owners: plain text, HTML, and the size of the PNG image ("" when a format is missing).
struct ClipboardContents {
    QString text;
    QString html;
    QString imageSize;
};
inline ClipboardContents clipboardOverX() {
    auto read = [](const char* target) {
        return runClient(QStringLiteral("xclip"),
                         {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), QString::fromLatin1(target)},
                         {}, false);
    };
    const QList<QByteArray> targets = read("TARGETS").split('\n');
    ClipboardContents contents;
    if (targets.contains("UTF8_STRING")) contents.text = QString::fromUtf8(read("UTF8_STRING"));
    if (targets.contains("text/html")) contents.html = QString::fromUtf8(read("text/html"));
    if (targets.contains("image/png")) {
        const QImage image = QImage::fromData(read("image/png"), "PNG");
        contents.imageSize = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    }
    return contents;
}

// An X server of its own started without the XTEST extension, as a desktop that forbids
// synthetic input would be.
class XvfbWithoutXTest {
public:
    XvfbWithoutXTest() {
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-extension"), QStringLiteral("XTEST"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24")});
        EXPECT_TRUE(process_.waitForStarted());
        processEventsUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; });
        display_ = QStringLiteral(":") + QString::fromLatin1(process_.readLine()).trimmed();
    }
    ~XvfbWithoutXTest() {
        process_.terminate();
        process_.waitForFinished();
    }
    std::string display() const { return display_.toStdString(); }

private:
    QProcess process_;
    QString display_;
};

}  // namespace velory::test
