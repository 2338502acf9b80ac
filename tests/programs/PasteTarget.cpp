// velory-paste-target: the application a paste is delivered into, in its own process and
// X client, as a real target would be. A focused line edit receives the Ctrl+V and reports
// on stdout what it pasted and the modifiers its key event carried. Commands, one a line
// on stdin (texts in base64):
//   hold               the next paste keystroke waits for "release" before it reads
//   release            reads the clipboard for the held paste now
//   own TEXT HTML IMG  owns the clipboard with text/plain, text/html and, when IMG is 1,
//                      a 4x3 image; replies "owned"
//   grab COMBINATION   grabs a key combination ("Ctrl+Alt+D") system-wide; "grabbed 1|0"
//   quit
// Replies: "ready" once its window has the focus, "key MODIFIERS" for a paste key event
// ("ctrl", "ctrl+shift"...), "holding", "pasted TEXT", and "other KEY" (Qt's key code in
// hex) for any other key it receives.
#include "velory/platform/x11/X11KeyGrabber.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void reply(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString encode(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }
QString decode(const QString& text) { return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1())); }

class TargetEdit final : public QLineEdit {
public:
    bool holdNext = false;
    bool holding = false;

    void readClipboard() {
        const QString text = QApplication::clipboard()->text();
        insert(text);
        reply(QStringLiteral("pasted ") + encode(text));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_V || !(event->modifiers() & Qt::ControlModifier)) {
            reply(QStringLiteral("other ") + QString::number(event->key(), 16));
            QLineEdit::keyPressEvent(event);
            return;
        }
        QStringList modifiers;
        if (event->modifiers() & Qt::ControlModifier) modifiers << QStringLiteral("ctrl");
        if (event->modifiers() & Qt::ShiftModifier) modifiers << QStringLiteral("shift");
        if (event->modifiers() & Qt::AltModifier) modifiers << QStringLiteral("alt");
        if (event->modifiers() & Qt::MetaModifier) modifiers << QStringLiteral("meta");
        reply(QStringLiteral("key ") + modifiers.join(QLatin1Char('+')));
        if (holdNext && !holding) {
            holdNext = false;
            holding = true;
            reply(QStringLiteral("holding"));
            return;
        }
        readClipboard();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velory-paste-target"));

    TargetEdit edit;
    edit.setWindowTitle(QStringLiteral("paste target"));
    edit.resize(400, 40);
    edit.show();
    edit.activateWindow();
    edit.setFocus();

    std::unique_ptr<velory::app::x11::X11KeyGrabber> grabber;

    // Reported once the window really has the keyboard focus, so keystrokes reach it.
    QTimer focusPoll;
    QObject::connect(&focusPoll, &QTimer::timeout, &edit, [&] {
        if (QApplication::focusWidget() == &edit && edit.isActiveWindow()) {
            focusPoll.stop();
            reply(QStringLiteral("ready"));
        } else {
            edit.activateWindow();
        }
    });
    focusPoll.start(20);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &edit, [&] {
        std::string raw;
        if (!std::getline(std::cin, raw)) {
            QApplication::quit();
            return;
        }
        const QStringList words = QString::fromStdString(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        const QString& command = words[0];
        if (command == QLatin1String("hold")) {
            edit.holdNext = true;
        } else if (command == QLatin1String("release")) {
            if (edit.holding) {
                edit.holding = false;
                edit.readClipboard();
            }
        } else if (command == QLatin1String("own") && words.size() == 4) {
            auto* data = new QMimeData;
            data->setText(decode(words[1]));
            data->setHtml(decode(words[2]));
            if (words[3] == QLatin1String("1")) {
                QImage image(4, 3, QImage::Format_RGB32);
                image.fill(Qt::red);
                data->setImageData(image);
            }
            QApplication::clipboard()->setMimeData(data);
            reply(QStringLiteral("owned"));
        } else if (command == QLatin1String("grab") && words.size() == 2) {
            if (!grabber) grabber = std::make_unique<velory::app::x11::X11KeyGrabber>();
            const QKeySequence sequence = QKeySequence::fromString(words[1], QKeySequence::PortableText);
            const bool ok = !sequence.isEmpty() &&
                            grabber->grab(sequence[0]) == velory::app::KeyGrabber::GrabResult::grabbed;
            reply(QStringLiteral("grabbed ") + (ok ? QStringLiteral("1") : QStringLiteral("0")));
        } else if (command == QLatin1String("quit")) {
            QApplication::quit();
        }
    });
    return QApplication::exec();
}
