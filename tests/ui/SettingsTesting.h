// Shared by the settings window's tests: an AppState over simulated services with real
// files (settings, transcript database, a fresh XDG_CONFIG_HOME for the autostart entry), a
// recording UrlOpener, usage rows written straight into the database file, and the PNG
// rendering of a settings view in the four looks (English and Japanese, light and dark)
// when VELORY_SCREENSHOT_DIR names a folder.
#pragma once

#include "velory/app/AppState.h"
#include "velory/settings/SettingsView.h"

#include "VeloryCore/storage/UsageRecord.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/RecordingUrlOpener.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <string>
#include <vector>

namespace velory::app::test {

class SettingsRig {
public:
    SettingsRig() { app.useSettingsFile(); }
    // Lets the loads the views started finish, so no coroutine is left waiting on a future.
    ~SettingsRig() {
        app.services.pool->waitForDone();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    AppState& start() { return app.start(); }
    AppState& state() { return *app.state; }

    // A usage row `daysFromToday` calendar days from the clock's today.
    std::string dayKey(int daysFromToday) {
        return UsageRecord::dayKey(app.clock().wallNow(), daysFromToday);
    }
    // Writes rows into the store's database file, as the dictation controller would have.
    void writeUsage(const std::vector<UsageRecord>& records) {
        SQLite::Database database((app.folder() / "data" / "velory" / "transcripts.db").string(),
                                  SQLite::OPEN_READWRITE);
        // The application's store may still be writing the file it has just opened: wait for
        // it as another program would, instead of failing at once with "database is locked".
        database.setBusyTimeout(60'000);
        for (const UsageRecord& record : records) {
            SQLite::Statement insert(database,
                                     "INSERT OR REPLACE INTO usage_stats (date, count, totalSeconds) VALUES (?, ?, ?)");
            insert.bind(1, record.date);
            insert.bind(2, record.count);
            insert.bind(3, record.totalSeconds);
            insert.exec();
        }
    }

    TestApp app;
    velory::test::RecordingUrlOpener opener;
};

// One look of a screenshot.
struct Look {
    const char* name;
    QLocale::Language language;
    QPalette palette;
};
inline std::vector<Look> allLooks() {
    return {{"en-light", QLocale::English, lightPalette()},
            {"en-dark", QLocale::English, darkPalette()},
            {"ja-light", QLocale::Japanese, lightPalette()},
            {"ja-dark", QLocale::Japanese, darkPalette()}};
}

// Builds a widget with `make` in each look and writes "<scene>-<look>.png" into
// VELORY_SCREENSHOT_DIR; returns the images (also without a folder) so a test can look at
// them. `make` runs with the look's language installed; `arrange`, when given, once the
// widget is shown and laid out (to scroll a form, say).
inline std::vector<QImage> renderScene(const QString& scene, const std::function<QWidget*()>& make,
                                       const std::function<void(QWidget&)>& arrange = {}) {
    const QString folder = qEnvironmentVariable("VELORY_SCREENSHOT_DIR");
    const QPalette original = QApplication::palette();
    std::vector<QImage> images;
    for (const Look& look : allLooks()) {
        ScopedLanguage language(look.language);
        QApplication::setPalette(look.palette);
        QWidget* widget = make();
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->show();
        QCoreApplication::processEvents();
        if (arrange) {
            arrange(*widget);
            QCoreApplication::processEvents();
        }
        QImage image = widget->grab().toImage();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(scene, QLatin1String(look.name))));
        }
        images.push_back(std::move(image));
        delete widget;
    }
    QApplication::setPalette(original);
    return images;
}

}  // namespace velory::app::test
