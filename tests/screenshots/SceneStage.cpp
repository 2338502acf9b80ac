/*
 * Holds the list that scene registrations fill and puts one scene on screen at a time. A stage
 * starts a test application, sets locale, translations and palette, then calls the scene's make
 * function and shows the window it returns. It runs the event loop until the scene settles, runs
 * the optional step after showing and waits again. Palette and locale are application-wide, so
 * each new stage sets them afresh.
 */
#include "tests/screenshots/SceneStage.h"

#include "velory/app/Translations.h"
#include "velory/history/HistoryText.h"

#include "tests/app/AppStateTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QStyle>

#include <cstdio>
#include <optional>

namespace velory::app::screenshots {

// Registrations run during static initialisation in other source files, so the list is a local
// static, built on the first call whichever file comes first.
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

// Starts from the style's palette, not the application's, which may still be the dark one of an
// earlier stage.
QPalette lightPalette() {
    QPalette light = QApplication::style()->standardPalette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    return light;
}

// Runs events until `done` holds, for at most `limit` ms of wall time.
bool runUntil(const std::function<bool()>& done, int limit) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so a scene that is already settled returns true
    // without running an event.
    while (!done()) {
        if (timer.elapsed() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

// Members go in reverse order: the context refers to the app's state and clock, so app must stay
// first.
struct SceneStage::Parts {
    test::TestApp app;
    std::unique_ptr<InstalledTranslations> translations;
    // Scenes may hold on to the context until their window goes.
    std::optional<SceneContext> context;
    QWidget* window = nullptr;
    bool settled = false;
};

SceneStage::SceneStage(const Scene& scene, const QString& language, bool dark) : parts_(std::make_unique<Parts>()) {
    AppState& state = parts_->app.start();
    const QLocale locale = language == u"ja" ? QLocale(QLocale::Japanese, QLocale::Japan)
                                             : QLocale(QLocale::English, QLocale::UnitedStates);
    setDisplayLocale(locale, "Asia/Tokyo");
    // Installed before the scene is made, so widgets that fetch their texts while being built get
    // this language.
    parts_->translations = std::make_unique<InstalledTranslations>(locale);
    QApplication::setPalette(dark ? darkPalette() : lightPalette());

    parts_->context.emplace(SceneContext{state, parts_->app.clock(), language, dark});
    SceneShot shot = scene.make(*parts_->context);
    parts_->window = shot.window;
    shot.window->resize(shot.size);
    shot.window->move(40, 40);
    shot.window->show();
    parts_->settled = runUntil(shot.settled, 20000);
    if (!parts_->settled) std::fprintf(stderr, "%s: did not settle\n", scene.name);
    if (shot.afterShown) {
        shot.afterShown();
        // The step may start new loading, such as a search, so settling is awaited again.
        runUntil(shot.settled, 20000);
    }
}

SceneStage::~SceneStage() {
    // Deleted while state, translations and context still exist, since parts_ is released only
    // after this body.
    delete parts_->window;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) top->close();
    }
    QCoreApplication::processEvents();
}

QWidget* SceneStage::window() const { return parts_->window; }

bool SceneStage::settled() const { return parts_->settled; }

void runEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace velory::app::screenshots
