// The screenshot runner: makes every scene (or those whose name matches the second
// argument) in English and Japanese, light and dark, on a fresh fixture database each, and
// writes DIR/<name>-<lang>-<theme>.png. It runs on a real X server (scripts/screenshots
// starts one of its own) so fonts and window frames are those of the desktop build.
#include "tests/screenshots/SceneStage.h"

#include "velory/ui/TokenStyle.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleFactory>

#include <cstdio>

namespace velory::app::screenshots {

namespace {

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
    SceneStage stage(scene, language, dark);
    int failures = stage.settled() ? 0 : 1;
    runEventsFor(600);  // animations and the window's first paints
    const QString file = out.filePath(QStringLiteral("%1-%2-%3.png")
                                          .arg(QString::fromLatin1(scene.name), language,
                                               dark ? QStringLiteral("dark") : QStringLiteral("light")));
    if (!picture().save(file)) {
        std::fprintf(stderr, "%s: could not write %s\n", scene.name, qPrintable(file));
        ++failures;
    }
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
    QApplication::setStyle(new velory::app::TokenStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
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
