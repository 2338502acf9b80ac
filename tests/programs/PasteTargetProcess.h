// PasteTarget: the paste target program (PasteTarget.cpp) run in its own process, and the
// event loop run until something happened. For the desktop tests and the paste benchmark.
// Nothing here waits for a time: each wait ends on the event it waits for (processEventsUntil
// gives up only at its generous limit). GUI thread.
#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "tests/fixtures/EventWaiting.h"

#include <deque>
#include <stdexcept>
#include <string>

// The tests find the program beside themselves (both are built into the tests' folder); the
// benchmarks, built elsewhere, are told where it is.
#ifndef VELORY_PASTE_TARGET
#define VELORY_PASTE_TARGET ""
#endif

namespace velory::test {

inline QString b64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }
inline QString unb64(const QString& text) {
    return text == QLatin1String("-") ? QString() : QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

// The paste target program (tests/programs/PasteTarget.cpp) with its window focused.
class PasteTarget {
public:
    explicit PasteTarget(const QString& program = defaultProgram(),
                         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The target is scaffolding: its leak check at exit is noise in these tests.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process_.setProcessEnvironment(environment);
        process_.start(program, {});
        if (!process_.waitForStarted()) throw std::runtime_error("the paste target program did not start");
        waitFor(QStringLiteral("ready"));
    }
    ~PasteTarget() {
        send(QStringLiteral("quit"));
        if (!process_.waitForFinished(10'000)) process_.kill();
        process_.waitForFinished();
    }
    static QString defaultProgram() {
        const QString told = QStringLiteral(VELORY_PASTE_TARGET);
        return told.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/velory-paste-target") : told;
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
            }, "a line from the paste target");
            if (!process_.canReadLine())
                throw std::runtime_error("the paste target ended while waiting for " + word.toStdString());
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
        processEventsUntil([&] { return changed; }, "the clipboard's new owner");
        QObject::disconnect(connection);
    }

private:
    QProcess process_;
    std::deque<QString> lines_;
};

}  // namespace velory::test
