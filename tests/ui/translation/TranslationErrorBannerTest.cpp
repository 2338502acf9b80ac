// ctest-qt-platform: offscreen
// The translation error banner, the language settings it opens, the invisible session
// bridge, and how the views look (rendered offscreen; written out as PNG files when
// VELORY_SCREENSHOT_DIR names a folder).
#include "velory/translation/TranslationErrorBanner.h"

#include "velory/translation/TranslationPicker.h"
#include "velory/translation/TranslationSessionBridge.h"

#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace velory::app {
namespace {

using test::processEventsUntil;

// Holds one window with a picker and a banner over the same service and simulated backend, so that
// a test can cause an error and click it away. Members are destroyed in reverse order of
// declaration: the window, which is given as parent to both widgets, goes before the bridge, the
// service and the pool they work with. The picker and banner pointers are therefore not deleted
// here.
struct BannerRig {
    BannerRig() {
        backend->setSupportedLanguages({"en", "de", "ja"});
        backend->setLanguagePackLocation("x-velory-test:languages");
        picker = new TranslationPicker(service, backend, pool, QStringLiteral("en"), &window);
        banner = TranslationErrorBanner::forService(
            service, backend, [] { return std::optional<QString>(QStringLiteral("en")); },
            [this](const QUrl& url) {
                // Records the URL instead of opening it, so a test can compare exactly what the
                // banner asked for.
                opened.push_back(url);
                return true;
            },
            &window);
    }
    ~BannerRig() {
        // Runs the event loop until every started attach has finished and the picker is idle. This
        // has to happen in the destructor body, while the members still exist, and before
        // waitForDone, which blocks this thread without delivering events.
        processEventsUntil([&] { return bridge.finishedAttachCount() == bridge.attachCount() && !picker->isBusy(); });
        pool.waitForDone();
    }

    QThreadPool pool;
    std::shared_ptr<SimulatedTranslationBackend> backend = SimulatedTranslationBackend::make();
    LiveTranslationService service{pool};
    TranslationSessionBridge bridge{service, backend};
    QWidget window;
    TranslationPicker* picker;
    TranslationErrorBanner* banner;
    std::vector<QUrl> opened;
};

TEST(TranslationErrorBanner, FollowsTheErrorAndItsCloseTurnsTranslationOff) {
    // Declared before the rig so that the language stays in force until the rig is gone; the
    // expected texts below are English.
    test::ScopedLanguage english(QLocale::English);
    BannerRig rig;
    rig.window.show();
    rig.window.activateWindow();
    // Waits for both conditions, because the arrival of the focus itself makes the picker refresh.
    // The steps below then start from a quiet state.
    processEventsUntil([&] {
        return QGuiApplication::focusWindow() == rig.window.windowHandle() && !rig.picker->isBusy();
    });
    EXPECT_FALSE(rig.banner->isVisible()) << "no error, no banner";

    // Has to come before configure, since configuring makes the bridge attach a session at once
    // and the failure must already be waiting for it.
    rig.backend->failPreparations(1);
    rig.service.configure(QStringLiteral("de"), QStringLiteral("en"));
    processEventsUntil([&] { return rig.banner->isVisible(); });
    EXPECT_EQ(rig.banner->message(), qtTrId("translation.start_failed"));
    // The literal pins the English text. The message above is compared through qtTrId, which
    // returns the bare id when no translation is found.
    EXPECT_EQ(rig.banner->openSettingsButton()->text(), QStringLiteral("Language Settings…"));

    rig.banner->openSettingsButton()->click();
    EXPECT_EQ(rig.opened, (std::vector<QUrl>{QUrl(QStringLiteral("x-velory-test:languages"))}));

    // No events are processed between this click and the checks, so hiding the banner, turning the
    // service off and relabelling the picker must all happen within the click. The picker is not
    // touched directly: it follows the change in the service.
    rig.banner->dismissButton()->click();
    EXPECT_FALSE(rig.banner->isVisible());
    EXPECT_EQ(rig.service.targetLanguageCode(), std::nullopt);
    EXPECT_EQ(rig.service.errorMessage(), std::nullopt);
    EXPECT_EQ(rig.picker->text(), QStringLiteral("Translation off"));
}

TEST(TranslationErrorBanner, OpensTheLanguagePackPlaceOnlyWhenThereIsOne) {
    struct Case {
        const char* name;
        std::optional<std::string> location;
        std::vector<QUrl> opened;
    };
    // A place must be present and also usable as a URL. With "no scheme here" the string is not
    // empty, yet the opener must not be called, just as with no location.
    const std::vector<Case> cases{
        {"aPlace", "settings://languages/packs", {QUrl(QStringLiteral("settings://languages/packs"))}},
        {"noPlace", std::nullopt, {}},
        {"notAUrl", "no scheme here", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = SimulatedTranslationBackend::make();
        backend->setLanguagePackLocation(c.location);
        std::vector<QUrl> opened;
        TranslationErrorBanner::openLanguageSettings(*backend, [&](const QUrl& url) {
            opened.push_back(url);
            // Reports failure, unlike the rig's opener, and the place must still be tried exactly
            // once.
            return false;
        });
        EXPECT_EQ(opened, c.opened);
    }
}

// Counts attaches for sequences of service calls. A sequence adds one attach whenever it leaves a
// new or restarted configuration in force, and none while there is no target language.
TEST(TranslationSessionBridge, AttachesOncePerConfigurationAndNeverWithoutOne) {
    struct Case {
        const char* name;
        std::function<void(LiveTranslationService&)> act;
        int attaches;
    };
    const std::vector<Case> cases{
        {"nothingWithoutAConfiguration", [](LiveTranslationService&) {}, 0},
        {"restartWithoutAConfiguration", [](LiveTranslationService& s) { s.restart(); }, 0},
        {"offStaysOff", [](LiveTranslationService& s) { s.configure(std::nullopt, QStringLiteral("en")); }, 0},
        {"aConfiguration", [](LiveTranslationService& s) { s.configure(QStringLiteral("de"), std::nullopt); }, 1},
        {"aChangedConfiguration",
         [](LiveTranslationService& s) {
             // Two different targets in a row give two attaches, one for "de" and one for "fr";
             // the second is not merged with the first.
             s.configure(QStringLiteral("de"), std::nullopt);
             s.configure(QStringLiteral("fr"), std::nullopt);
         },
         2},
        {"eachInvalidation",
         [](LiveTranslationService& s) {
             // One attach for the configuration and one for each restart: 1 + 1 + 1 = 3, although
             // the languages stay the same.
             s.configure(QStringLiteral("de"), std::nullopt);
             s.restart();
             s.restart();
         },
         3},
        {"turnedOffAfterwards",
         [](LiveTranslationService& s) {
             // Only the first call attaches. Clearing the target removes the configuration, so the
             // restart after it has nothing to attach and the count stays at 1.
             s.configure(QStringLiteral("de"), std::nullopt);
             s.configure(std::nullopt, std::nullopt);
             s.restart();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QThreadPool pool;
        auto backend = SimulatedTranslationBackend::make();
        LiveTranslationService service(pool);
        // Created before the calls, so the attaches counted here come from changes the bridge
        // observes. The next test covers a configuration that was there first.
        TranslationSessionBridge bridge(service, backend);
        c.act(service);
        // Read without running the event loop: the bridge must count the attach and make its
        // session during the service call itself.
        EXPECT_EQ(bridge.attachCount(), c.attaches);
        EXPECT_EQ(backend->sessionsMade().size(), static_cast<std::size_t>(c.attaches));
        // Drains the workers while the service and bridge still exist. The pool's own destructor
        // waits as well, but it runs last, after they are gone.
        pool.waitForDone();
    }
}

TEST(TranslationSessionBridge, AConfigurationPresentAtTheStartIsAttached) {
    QThreadPool pool;
    auto backend = SimulatedTranslationBackend::make();
    LiveTranslationService service(pool);
    // Configured before any bridge exists, so there is no later change to react to; the bridge
    // must look at the current configuration when it is constructed.
    service.configure(QStringLiteral("de"), std::nullopt);
    TranslationSessionBridge bridge(service, backend);
    EXPECT_EQ(bridge.attachCount(), 1);
    EXPECT_TRUE(service.hasActiveSession());
    pool.waitForDone();
}

// How many different colours an image has (a blank rendering has one).
std::size_t colourCount(const QImage& image) {
    std::set<QRgb> colours;
    // Looks at every second pixel in both directions, about a quarter of the image: 560 by 140
    // pixels give 280 * 70 = 19600 samples. A null image has no rows, so the result is 0 and the
    // comparisons below fail.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size();
}

TEST(TranslationViews, RenderInEnglishAndJapaneseLightAndDark) {
    const QString folder = qEnvironmentVariable("VELORY_SCREENSHOT_DIR");
    // The palette belongs to the whole application, so it is kept here and put back after the
    // loop. The checks inside are EXPECTs, which do not leave the function early.
    const QPalette original = QApplication::palette();
    struct Variant {
        const char* name;
        QLocale::Language language;
        QPalette palette;
    };
    for (const Variant& v : std::vector<Variant>{{"en-light", QLocale::English, test::lightPalette()},
                                                 {"en-dark", QLocale::English, test::darkPalette()},
                                                 {"ja-light", QLocale::Japanese, test::lightPalette()},
                                                 {"ja-dark", QLocale::Japanese, test::darkPalette()}}) {
        SCOPED_TRACE(v.name);
        // Language and palette are set before any widget is made, so the widgets are built under
        // the variant being rendered.
        test::ScopedLanguage language(v.language);
        QApplication::setPalette(v.palette);
        QThreadPool pool;
        auto backend = SimulatedTranslationBackend::make();
        backend->setSupportedLanguages({"en", "de", "ja", "fr", "zh-Hant", "ko"});
        // With "en" as source, these two statuses put a "download required" and a "not supported"
        // entry into the menu image beside entries without a suffix.
        backend->setStatus("en", "de", TranslationPairStatus::supported);
        backend->setStatus("en", "ko", TranslationPairStatus::unsupported);
        // Each variant has its own backend, so each needs its own failure to make the banner
        // appear.
        backend->failPreparations(1);
        LiveTranslationService service(pool);
        TranslationSessionBridge bridge(service, backend);

        // Declared after the service and bridge, so the window and its child widgets are destroyed
        // first.
        QWidget window;
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        auto* picker = new TranslationPicker(service, backend, pool, QStringLiteral("en"), &window);
        auto* banner = TranslationErrorBanner::forService(
            service, backend, [] { return std::optional<QString>(QStringLiteral("en")); },
            [](const QUrl&) { return true; }, &window);
        column->addWidget(picker, 0, Qt::AlignLeft);
        column->addWidget(banner);
        column->addStretch();
        window.resize(560, 140);
        window.show();
        window.activateWindow();
        processEventsUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle() && !picker->isBusy(); });
        service.configure(QStringLiteral("fr"), QStringLiteral("en"));
        processEventsUntil([&] { return banner->isVisible(); });

        const QImage windowImage = window.grab().toImage();
        // popup returns at once, unlike exec, so the test can go on to wait for the menu and grab
        // it.
        picker->languageMenu()->popup(window.mapToGlobal(picker->geometry().bottomLeft()));
        processEventsUntil([&] { return picker->languageMenu()->isVisible(); });
        const QImage menuImage = picker->languageMenu()->grab().toImage();
        picker->languageMenu()->hide();
        // The menu took the focus for a moment: let the refresh that started finish.
        processEventsUntil([&] { return !picker->isBusy(); });

        // A blank rendering would give one colour; more than eight shows that something was drawn
        // without depending on exact pixels.
        EXPECT_GT(colourCount(windowImage), 8u);
        EXPECT_GT(colourCount(menuImage), 8u);
        // Requires at least 10 pixels per action, separators included. "Translation off" and the
        // five languages other than the English source already make six actions, so at least 60
        // pixels.
        EXPECT_GE(menuImage.height(), picker->languageMenu()->actions().size() * 10);
        // Without the environment variable the folder is empty and nothing is written; the checks
        // above run either way.
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            windowImage.save(QDir(folder).filePath(QStringLiteral("translation-window-%1.png").arg(v.name)));
            menuImage.save(QDir(folder).filePath(QStringLiteral("translation-menu-%1.png").arg(v.name)));
        }
        pool.waitForDone();
    }
    QApplication::setPalette(original);
}

}  // namespace
}  // namespace velory::app
