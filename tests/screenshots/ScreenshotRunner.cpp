// The screenshot runner: makes every scene (or those whose name matches the second
// argument) in English and Japanese, light and dark, on a fresh fixture database each, and
// writes DIR/<name>-<lang>-<theme>.png. It runs on a real X server (scripts/screenshots
// starts one of its own) so fonts and window frames are those of the desktop build.
#include "tests/screenshots/Scene.h"

#include "velory/app/Translations.h"
#include "velory/history/HistoryText.h"

#include "tests/app/AppStateTesting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>

namespace velory::app::screenshots {

std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}

namespace {

QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1C, 0x1A, 0x1D));
    dark.setColor(QPalette::WindowText, QColor(0xF2, 0xEE, 0xF2));
    dark.setColor(QPalette::Base, QColor(0x1C, 0x1A, 0x1D));
    dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x23, 0x27));
    dark.setColor(QPalette::Text, QColor(0xF2, 0xEE, 0xF2));
    dark.setColor(QPalette::Button, QColor(0x26, 0x23, 0x27));
    dark.setColor(QPalette::ButtonText, QColor(0xF2, 0xEE, 0xF2));
    dark.setColor(QPalette::Highlight, QColor(0x6E, 0x81, 0xF5));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x96, 0x8F, 0x9B));
    dark.setColor(QPalette::ToolTipBase, QColor(0x26, 0x23, 0x27));
    dark.setColor(QPalette::ToolTipText, QColor(0xF2, 0xEE, 0xF2));
    return dark;
}

QPalette lightPalette() {
    QPalette light = QApplication::style()->standardPalette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    return light;
}

// Runs events until `done` holds, for at most `limit` ms of wall time (a scene that never
// settles is still pictured, and reported).
bool runUntil(const std::function<bool()>& done, int limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void runFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Every visible top-level window, composed as the screen shows them.
QImage picture() {
    QRect area;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowType() != Qt::Desktop) area |= top->frameGeometry();
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

int shoot(const Scene& scene, const QString& language, bool dark, const QDir& out) {
    test::TestApp app;
    AppState& state = app.start();
    const QLocale locale = language == u"ja" ? QLocale(QLocale::Japanese, QLocale::Japan)
                                             : QLocale(QLocale::English, QLocale::UnitedStates);
    setDisplayLocale(locale, "Asia/Tokyo");
    InstalledTranslations translations(locale);
    QApplication::setPalette(dark ? darkPalette() : lightPalette());

    SceneContext context{state, app.clock(), language, dark};
    SceneShot shot = scene.make(context);
    shot.window->resize(shot.size);
    shot.window->move(40, 40);
    shot.window->show();
    int failures = 0;
    if (!runUntil(shot.settled, 20000)) {
        std::fprintf(stderr, "%s: did not settle\n", scene.name);
        ++failures;
    }
    if (shot.afterShown) {
        shot.afterShown();
        runUntil(shot.settled, 20000);
    }
    runFor(600);  // animations and the window's first paints
    const QString file = out.filePath(QStringLiteral("%1-%2-%3.png")
                                          .arg(QString::fromLatin1(scene.name), language,
                                               dark ? QStringLiteral("dark") : QStringLiteral("light")));
    if (!picture().save(file)) {
        std::fprintf(stderr, "%s: could not write %s\n", scene.name, qPrintable(file));
        ++failures;
    }
    delete shot.window;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) top->close();
    }
    QCoreApplication::processEvents();
    return failures;
}

}  // namespace

}  // namespace velory::app::screenshots

int main(int argc, char** argv) {
    using namespace velory::app::screenshots;
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [SCENE-REGEX]\n", argv[0]);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;
    const QRegularExpression only(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("."));
    int failures = 0;
    int shots = 0;
    for (const Scene& scene : scenes()) {
        if (!only.match(QString::fromLatin1(scene.name)).hasMatch()) continue;
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
            for (const bool dark : {false, true}) {
                failures += shoot(scene, language, dark, out);
                ++shots;
            }
        }
    }
    std::printf("%d pictures in %s, %d failures\n", shots, qPrintable(out.path()), failures);
    return failures == 0 && shots > 0 ? 0 : 1;
}
