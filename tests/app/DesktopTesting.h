// Helpers of the desktop tests: the event loop run until something happened, the paste
// target program in its own process, command-line X clients (xdotool, xclip), and a
// second X server without XTEST. Nothing here waits for a time: each wait ends on the
// event it waits for, and a hang is the failure CTest reports at its timeout.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <deque>

namespace velory::test {

template <typename Predicate>
void processEventsUntil(Predicate done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

inline QString b64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }
inline QString unb64(const QString& text) {
    return text == QLatin1String("-") ? QString() : QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

// Runs an X client to its end while this process keeps answering X requests (it may be
// the clipboard's owner the client reads from). Returns its standard output.
inline QByteArray runClient(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    processEventsUntil([&] { return process.state() == QProcess::NotRunning; });
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(u' ').toStdString();
    return process.readAllStandardOutput();
}

inline void xdotool(const QStringList& arguments) { runClient(QStringLiteral("xdotool"), arguments); }

// The paste target program (tests/programs/PasteTarget.cpp) with its window focused.
class PasteTarget {
public:
    PasteTarget() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VELORY_PASTE_TARGET), {});
        EXPECT_TRUE(process_.waitForStarted());
        waitFor(QStringLiteral("ready"));
    }
    ~PasteTarget() {
        send(QStringLiteral("quit"));
        if (!process_.waitForFinished(10'000)) process_.kill();
        process_.waitForFinished();
    }
    PasteTarget(const PasteTarget&) = delete;
    PasteTarget& operator=(const PasteTarget&) = delete;

    void send(const QString& line) {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten();
    }
    // The rest of the next line that starts with `word`; earlier lines of other kinds are
    // dropped.
    QString waitFor(const QString& word) {
        for (;;) {
            while (!lines_.empty()) {
                const QString line = lines_.front();
                lines_.pop_front();
                if (line == word) return {};
                if (line.startsWith(word + QLatin1Char(' '))) return line.mid(word.size() + 1);
            }
            processEventsUntil([&] {
                if (process_.state() == QProcess::NotRunning) return true;
                return process_.canReadLine();
            });
            if (!process_.canReadLine()) {
                ADD_FAILURE() << "the paste target ended while waiting for " << word.toStdString();
                return {};
            }
            while (process_.canReadLine()) lines_.push_back(QString::fromUtf8(process_.readLine()).trimmed());
        }
    }
    // Whether a line starting with `word` has arrived, without waiting.
    bool hasLine(const QString& word) {
        while (process_.canReadLine()) lines_.push_back(QString::fromUtf8(process_.readLine()).trimmed());
        for (const auto& line : lines_)
            if (line == word || line.startsWith(word + QLatin1Char(' '))) return true;
        return false;
    }
    QString pasted() { return unb64(waitFor(QStringLiteral("pasted"))); }

    struct Clipboard {
        QString text;
        QString html;
        QString imageSize;
    };
    // What the target reads from the clipboard, over X.
    Clipboard clipboard() {
        send(QStringLiteral("clipboard"));
        const QStringList parts = waitFor(QStringLiteral("clipboard")).split(QLatin1Char(' '));
        if (parts.size() != 3) return {};
        return {unb64(parts[0]), unb64(parts[1]), parts[2]};
    }
    void own(const QString& text, const QString& html, bool image) {
        send(QStringLiteral("own %1 %2 %3").arg(b64(text), b64(html), image ? QStringLiteral("1") : QStringLiteral("0")));
        waitFor(QStringLiteral("owned"));
    }

private:
    QProcess process_;
    std::deque<QString> lines_;
};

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
