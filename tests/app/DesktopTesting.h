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
inline QByteArray runClient(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                            bool mustSucceed = true) {
    QProcess process;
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

// The paste target program (tests/programs/PasteTarget.cpp) with its window focused.
class PasteTarget {
public:
    PasteTarget() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The target is scaffolding: its leak check at exit is noise in these tests.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process_.setProcessEnvironment(environment);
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

    // Owns the clipboard and returns once this process too has seen the new owner (Qt
    // learns of it by an event, and answers from its cache of the old owner until then).
    void own(const QString& text, const QString& html, bool image) {
        bool changed = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        auto connection = QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [&] { changed = true; });
        send(QStringLiteral("own %1 %2 %3").arg(b64(text), b64(html), image ? QStringLiteral("1") : QStringLiteral("0")));
        waitFor(QStringLiteral("owned"));
        processEventsUntil([&] { return changed; });
        QObject::disconnect(connection);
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
