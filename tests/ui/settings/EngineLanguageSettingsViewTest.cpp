// ctest-qt-platform: offscreen
// ctest-labels: concurrency
// The engine and language tab over the simulated speech service and translation engine
// (and the Linux ones for what this desktop has): which sections show as one table; the
// asset badge's four layouts; the asset rows with their download buttons, a download that
// runs while the window goes on working, a refused request and a failed installation; one
// manager per view; the translation pack rows: the targets without "ja", the status table,
// download requests and their configuration, a failed preparation; refreshes on window
// activation only while the tab shows; and overlapping status refreshes.
#include "velory/settings/EngineLanguageSettingsView.h"

#include "velory/settings/AssetStatusBadge.h"
#include "velory/settings/SettingsView.h"
#include "velory/settings/SpeechAssetWorker.h"
#include "velory/settings/TranslationPackRows.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/linux/LinuxTranslationBackend.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "VeloryCore/transcription/SpeechAssetManager.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace velory::app {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::SettingsRig;
using Call = SimulatedTranslationBackend::Call;

// Tests the engine page and its parts by scripting the simulated speech and translation services,
// clicking the row buttons and waiting for the background work to reach the widgets. EngineRig
// gives access to both simulators and counts the calls the translation one recorded. Services are
// configured before start() where the first display matters, then the view is shown and its work
// awaited before rows are read. Downloads are steered by hand through an installation object,
// their progress by the manual clock. Baselines are counted only once the page is idle, or an
// earlier refresh would be included.
struct EngineRig {
    // The casts in this accessor and the next are unchecked. They hold only while the rig's own
    // simulators are installed, so a test that puts a Linux service in place must not call the
    // accessor for that service afterwards.
    SimulatedSpeechRecognitionService& speech() {
        return static_cast<SimulatedSpeechRecognitionService&>(*rig.app.services.speechRecognition);
    }
    SimulatedTranslationBackend& translation() {
        return static_cast<SimulatedTranslationBackend&>(*rig.app.services.translation);
    }
    std::size_t statusQueries() {
        // The calls are taken into a local first, so that the count runs over one fixed list. The
        // projection compares only each call's kind and ignores its languages.
        const std::vector<Call> calls = translation().calls();
        return static_cast<std::size_t>(std::ranges::count(calls, Call::status, &Call::kind));
    }
    std::size_t preparations() {
        const std::vector<Call> calls = translation().calls();
        return static_cast<std::size_t>(std::ranges::count(calls, Call::prepare, &Call::kind));
    }

    SettingsRig rig;
};

// Finds the page by its title key, so reordering the tabs does not break the tests. The comparison
// goes through string_view to compare text, not pointers. If no tab matched, the result would be
// the number of tabs, which is not a valid index.
int engineTabIndex() {
    const auto& tabs = SettingsView::tabs();
    const auto found = std::ranges::find_if(
        tabs, [](const SettingsView::Tab& tab) { return std::string_view(tab.titleKey) == "settings.tab_engine"; });
    return static_cast<int>(found - tabs.begin());
}

// A section that does not exist counts as idle. The speech box is created at the first appearance,
// so this says nothing about the speech side before the view was shown; show it first, then wait.
bool idle(const EngineLanguageSettingsView& view) {
    return (!view.speechAssetBox() || view.speechAssetBox()->pendingJobs() == 0) &&
           (!view.packRows() || view.packRows()->pendingTasks() == 0);
}
void waitIdle(const EngineLanguageSettingsView& view) {
    processEventsUntil([&] { return idle(view); }, "the tab's work to end");
}

// Returns null for an unknown key, and otherwise a pointer into the list it was given. A refresh
// may change that list, so the tests look a row up again after processing events instead of
// keeping the pointer.
const AssetRowList::Row* rowFor(const std::vector<AssetRowList::Row>& rows, std::string_view key) {
    const auto found = std::ranges::find(rows, key, &AssetRowList::Row::key);
    return found == rows.end() ? nullptr : &*found;
}
std::vector<std::string> keysOf(const std::vector<AssetRowList::Row>& rows) {
    std::vector<std::string> keys;
    for (const AssetRowList::Row& row : rows) keys.push_back(row.key);
    return keys;
}

// Activation arrives as a later event, hence the wait. The window must have been shown before:
// without a native window its handle is null, which would equal a null focus window and end the
// wait at once.
void activate(QWidget& window) {
    window.activateWindow();
    processEventsUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); },
                       "the window's activation");
}

// A window that is already active, for a view to appear in as a child without an activation
// of its own, whose refresh would come at a moment only the event queue decides.
struct ActiveWindow {
    ActiveWindow() {
        window.resize(400, 300);
        window.show();
        activate(window);
    }
    QWidget window;
};

// Shows a view as a window of its own and lets it settle. A shown window is activated by a
// later event, and an activation refreshes the tab again: the activation is awaited here
// too, so what a test counts afterwards cannot take in a refresh of that activation.
void appear(EngineLanguageSettingsView& view) {
    view.show();
    processEventsUntil([&] { return QGuiApplication::focusWindow() == view.windowHandle(); },
                       "the view's window activated");
    waitIdle(view);
}

TEST(EngineLanguageSettingsView, SectionsOverTheServicesThisDesktopHas) {
    enum class Speech { simulated, simulatedUnavailable, linux };
    struct Case {
        const char* name;
        Speech speech;
        bool linuxTranslation;
        bool speechRows;
        bool packRows;
    };
    // In each row the last two values follow from the ones before: pack rows appear exactly where
    // the simulated translation engine stays in place, and speech rows wherever the recogniser is
    // available, simulated or not.
    const std::vector<Case> cases{
        {"bothUnavailable", Speech::simulatedUnavailable, true, false, false},
        {"translationOnly", Speech::simulatedUnavailable, false, false, true},
        {"both", Speech::simulated, false, true, true},
        // The desktop's own: the whisper.cpp recogniser lists its languages; no translation.
        {"linuxBackends", Speech::linux, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig engine;
        AppServices& services = engine.rig.app.services;
        // The replacement and the settings below are made before start() and before the view
        // exists, so the page meets the services of this case from its first appearance. Each
        // simulator is touched only in cases that keep it installed.
        if (c.speech == Speech::linux) services.speechRecognition = std::make_shared<LinuxSpeechRecognitionService>();
        if (c.speech == Speech::simulatedUnavailable) engine.speech().setAvailable(false);
        if (c.speech == Speech::simulated) engine.speech().setSupportedLocales({"en-US", "ja-JP"});
        if (c.linuxTranslation) services.translation = std::make_shared<LinuxTranslationBackend>();
        if (!c.linuxTranslation) engine.translation().setSupportedLanguages({"en", "ja"});
        EngineLanguageSettingsView view(engine.rig.start());

        // Before the first appearance the speech section says it is unavailable everywhere.
        EXPECT_EQ(view.speechAssetBox(), nullptr);
        // isHidden() asks about the label's own flag. isVisible() would be false here for every
        // child, because the window itself is not shown yet.
        EXPECT_FALSE(view.speechUnavailableLabel()->isHidden());
        view.show();
        waitIdle(view);

        // The view is on screen from here on, so visibility can be asked directly. Either the rows
        // or the label must be there for each section, which is why every expectation comes with
        // its opposite.
        EXPECT_EQ(view.speechAssetBox() != nullptr, c.speechRows);
        EXPECT_EQ(view.speechUnavailableLabel()->isVisible(), !c.speechRows);
        EXPECT_EQ(view.speechUnavailableLabel()->text(), qtTrId("engine_settings.apple_unavailable"));
        EXPECT_EQ(!view.assetRows().empty(), c.speechRows);
        EXPECT_EQ(view.packRows() != nullptr, c.packRows);
        EXPECT_EQ(view.translationUnavailableLabel() != nullptr, !c.packRows);
        if (!c.packRows) {
            EXPECT_TRUE(view.translationUnavailableLabel()->isVisible());
            EXPECT_EQ(view.translationUnavailableLabel()->text(), qtTrId("engine_settings.translation_unavailable"));
        } else {
            // The engine was given "en" and "ja"; Japanese is the source language, so one row
            // remains.
            EXPECT_EQ(keysOf(view.packRows()->rows()), std::vector<std::string>{"en"});
        }
        EXPECT_EQ(view.speechSection()->headerLabel()->text(), qtTrId("engine_settings.apple_header"));
        EXPECT_EQ(view.speechSection()->footerLabel()->text(), qtTrId("engine_settings.apple_footer"));
        EXPECT_EQ(view.translationSection()->headerLabel()->text(), qtTrId("engine_settings.translation_header"));
        EXPECT_EQ(view.translationSection()->footerLabel()->text(), qtTrId("engine_settings.translation_footer"));
    }
}

TEST(AssetStatusBadge, EachStatusHasItsLayout) {
    struct Case {
        const char* name;
        AssetStatus status;
        bool checkmark;
        int barValue;  // -1: no bar
        const char* textKey;
    };
    // The bar counts in thousandths: a fraction of 0.5 gives 500 and a finished download 1000. A
    // download at 0 still has its bar, which is why −1 and not 0 marks the layouts without one.
    const std::vector<Case> cases{
        {"ready", AssetStatus::ready(), true, -1, "asset.ready"},
        {"downloadingStart", AssetStatus::downloading(0), false, 0, "asset.downloading"},
        {"downloadingHalf", AssetStatus::downloading(0.5), false, 500, "asset.downloading"},
        {"downloadingDone", AssetStatus::downloading(1), false, 1000, "asset.downloading"},
        {"downloadRequired", AssetStatus::downloadRequired(), false, -1, "asset.download_required"},
        {"unavailable", AssetStatus::unavailable("unsupported"), false, -1, "asset.unavailable"},
    };
    // One badge goes through all the statuses, so each change must also take away what the
    // previous one showed, for example the bar when "downloadingDone" is followed by
    // "downloadRequired".
    AssetStatusBadge badge(AssetStatus::ready());
    badge.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content is checked twice: as computed by the free function, then as the widget
        // presents it. A failure in only the second half points at the widget.
        const AssetBadgeContent content = assetBadgeContent(c.status);
        EXPECT_EQ(content.checkmark, c.checkmark);
        EXPECT_EQ(content.bar.has_value(), c.barValue >= 0);
        EXPECT_STREQ(content.textKey, c.textKey);

        badge.setStatus(c.status);
        EXPECT_EQ(badge.checkmark()->isVisible(), c.checkmark);
        EXPECT_EQ(badge.bar()->isVisible(), c.barValue >= 0);
        if (c.barValue >= 0) {
            EXPECT_EQ(badge.bar()->value(), c.barValue);
            EXPECT_EQ(badge.bar()->width(), AssetStatusBadge::kBarWidth);
            EXPECT_FALSE(badge.bar()->isTextVisible()) << "no percentage";
        }
        EXPECT_EQ(badge.text()->text(), qtTrId(c.textKey)) << "the reason is never shown";
    }
}

TEST(EngineLanguageSettingsView, DownloadingAnAssetDisablesEveryButtonWhileTheBarMoves) {
    EngineRig engine;
    engine.speech().setSupportedLocales({"en-US", "fr-FR", "de-DE", "ja-JP"});
    // An installed language among missing ones makes both rules of the order visible: without the
    // installed-first rule, Japanese would come after German.
    engine.speech().setInstalledLocales({"ja-JP"});
    // Switching translation off leaves the speech box as the only source of background work, so
    // being idle depends on the asset jobs alone.
    engine.translation().setAvailable(false);
    EngineLanguageSettingsView view(engine.rig.start());
    appear(view);
    // Taken after appear(), because the box is null until the view has been shown.
    SpeechAssetWorker& box = *view.speechAssetBox();

    // Installed first, then by name: English, French, German.
    ASSERT_EQ(keysOf(view.assetRows()), (std::vector<std::string>{"ja-JP", "en-US", "fr-FR", "de-DE"}));
    EXPECT_EQ(view.assetRows()[1].label->text(), QStringLiteral("English (United States)"));
    EXPECT_EQ(rowFor(view.assetRows(), "ja-JP")->button, nullptr);
    for (const char* key : {"en-US", "fr-FR", "de-DE"}) {
        ASSERT_NE(rowFor(view.assetRows(), key)->button, nullptr) << key;
        EXPECT_TRUE(rowFor(view.assetRows(), key)->button->isEnabled());
    }

    rowFor(view.assetRows(), "fr-FR")->button->click();
    // Installations are numbered from 0 in the order they are made. Waiting for the object is
    // necessary because the click only hands the request to the worker.
    const std::shared_ptr<SimulatedSpeechAssetInstallation> installation = engine.speech().waitForInstallation(0);
    ASSERT_NE(installation, nullptr);
    EXPECT_EQ(installation->localeIdentifier(), "fr-FR");
    // The manager reports that a download runs and the asset's new status one after the
    // other; each reaches the window on its own turn.
    processEventsUntil([&] {
        return box.isDownloading() && rowFor(view.assetRows(), "fr-FR")->badge->status() == AssetStatus::downloading(0);
    });
    const AssetRowList::Row* french = rowFor(view.assetRows(), "fr-FR");
    EXPECT_EQ(french->button, nullptr) << "a downloading row has no button";
    // The other rows keep their buttons but cannot be pressed, whereas the downloading row loses
    // its button altogether.
    for (const char* key : {"en-US", "de-DE"}) EXPECT_FALSE(rowFor(view.assetRows(), key)->button->isEnabled()) << key;

    // The installation runs on the worker; the window goes on and shows its progress.
    installation->setFractionCompleted(0.4);
    // The manager reads the fraction once per progress interval on the manual clock. Advancing
    // inside the poll lets it take the next reading; 0.4 then shows as 400 of 1000. A single
    // advance before the loop could come before the manager has begun to sleep.
    processEventsUntil([&] {
        if (rowFor(view.assetRows(), "fr-FR")->badge->bar()->value() == 400) return true;
        engine.rig.app.clock().advance(SpeechAssetManager::kProgressInterval);
        return false;
    });
    EXPECT_DOUBLE_EQ(box.downloadProgress(), 0.4);
    // A second download cannot be asked for meanwhile.
    rowFor(view.assetRows(), "en-US")->button->click();
    EXPECT_EQ(box.pendingJobs(), 1);

    installation->complete();
    // The end of the download and the end of the job are separate events. Waiting for the first
    // alone could read the list before the final refresh.
    processEventsUntil([&] { return !box.isDownloading() && box.pendingJobs() == 0; });
    // Looked up again, since the row found earlier may have been replaced while the events ran.
    french = rowFor(view.assetRows(), "fr-FR");
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->badge->status(), AssetStatus::ready());
    EXPECT_EQ(french->button, nullptr);
    for (const char* key : {"en-US", "de-DE"}) EXPECT_TRUE(rowFor(view.assetRows(), key)->button->isEnabled()) << key;
}

TEST(EngineLanguageSettingsView, ARefusedRequestKeepsTheRowAndAFailedInstallEndsInTheRefreshedList) {
    EngineRig engine;
    engine.speech().setSupportedLocales({"en-US", "de-DE"});
    engine.translation().setAvailable(false);
    EngineLanguageSettingsView view(engine.rig.start());
    appear(view);
    SpeechAssetWorker& box = *view.speechAssetBox();
    int downloadingChanges = 0;
    // Connected after the first appearance has settled, so the counter sees only what the clicks
    // below cause.
    QObject::connect(&box, &SpeechAssetWorker::isDownloadingChanged, &view, [&] { ++downloadingChanges; });

    engine.speech().setInstallationRequestFailure(
        std::make_exception_ptr(SpeechRecognitionServiceError("The request was refused.")));
    rowFor(view.assetRows(), "en-US")->button->click();
    waitIdle(view);
    // A refused request fails before there is an installation, so the downloading state must not
    // even flicker on and off. Checking its final value would miss that; counting the changes does
    // not.
    EXPECT_EQ(downloadingChanges, 0);
    EXPECT_EQ(rowFor(view.assetRows(), "en-US")->badge->status(), AssetStatus::downloadRequired());
    ASSERT_NE(rowFor(view.assetRows(), "en-US")->button, nullptr);
    EXPECT_TRUE(rowFor(view.assetRows(), "en-US")->button->isEnabled());

    engine.speech().setInstallationRequestFailure(nullptr);
    rowFor(view.assetRows(), "en-US")->button->click();
    // Still number 0: the refused request above made no installation.
    const std::shared_ptr<SimulatedSpeechAssetInstallation> installation = engine.speech().waitForInstallation(0);
    ASSERT_NE(installation, nullptr);
    processEventsUntil([&] { return box.isDownloading(); });
    // What the platform reports once the installation failed is what shows.
    engine.speech().setSupportedLocales({"en-US", "de-DE", "it-IT"});
    installation->fail(std::make_exception_ptr(SpeechRecognitionServiceError("The download failed.")));
    waitIdle(view);
    EXPECT_FALSE(box.isDownloading());
    EXPECT_EQ(keysOf(view.assetRows()), (std::vector<std::string>{"en-US", "de-DE", "it-IT"}));
    EXPECT_EQ(rowFor(view.assetRows(), "en-US")->badge->status(), AssetStatus::downloadRequired());
    ASSERT_NE(rowFor(view.assetRows(), "en-US")->button, nullptr);
    EXPECT_TRUE(rowFor(view.assetRows(), "en-US")->button->isEnabled());
}

TEST(EngineLanguageSettingsView, ADownloadShowsItsProgressAndItsFailureInTheRowAndTheListStaysWhereItWas) {
    EngineRig engine;
    std::vector<std::string> locales;
    // Thirty languages are far more than a window 420 pixels high can show, which gives the list
    // the scroll range this test depends on.
    for (const char* locale : {"af-ZA", "ar-SA", "bg-BG", "ca-ES", "cs-CZ", "da-DK", "de-DE", "el-GR", "en-GB",
                               "en-US", "es-ES", "fi-FI", "fr-FR", "he-IL", "hi-IN", "hu-HU", "id-ID", "it-IT",
                               "ko-KR", "nl-NL", "pl-PL", "pt-BR", "ro-RO", "ru-RU", "sv-SE", "th-TH", "tr-TR",
                               "uk-UA", "vi-VN", "zh-CN"})
        locales.emplace_back(locale);
    engine.speech().setSupportedLocales(locales);
    engine.speech().setInstalledLocales({"ja-JP"});
    engine.translation().setAvailable(false);
    EngineLanguageSettingsView view(engine.rig.start());
    view.resize(640, 420);
    view.show();
    waitIdle(view);
    SpeechAssetWorker& box = *view.speechAssetBox();
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The scroll range is set when the layout runs, which can take further events after the rows
    // have been created.
    test::processEventsUntil([&] { return bar->maximum() > 0; });

    // Scrolled part of the way down, to a row in view.
    const std::vector<std::string> order = keysOf(view.assetRows());
    const AssetRowList::Row* italian = rowFor(view.assetRows(), "it-IT");
    ASSERT_NE(italian, nullptr);
    ASSERT_NE(italian->button, nullptr);
    scroll->ensureWidgetVisible(italian->button);
    const int position = bar->value();
    // The position must lie strictly between the ends. At 0, or at the maximum, a list that jumped
    // to that end would look as if it had stayed in place.
    ASSERT_GT(position, 0);
    ASSERT_LT(position, bar->maximum());

    QTest::mouseClick(italian->button, Qt::LeftButton);
    const std::shared_ptr<SimulatedSpeechAssetInstallation> installation = engine.speech().waitForInstallation(0);
    ASSERT_NE(installation, nullptr);
    processEventsUntil([&] { return box.isDownloading(); });
    installation->setFractionCompleted(0.25);
    // As the clock advances, the manager reads the fraction of 0.25, which the bar shows as 250.
    processEventsUntil([&] {
        if (rowFor(view.assetRows(), "it-IT")->badge->bar()->value() == 250) return true;
        engine.rig.app.clock().advance(SpeechAssetManager::kProgressInterval);
        return false;
    });
    // The row shows its progress where it was; nothing moved.
    EXPECT_EQ(keysOf(view.assetRows()), order);
    EXPECT_EQ(bar->value(), position);
    // isVisibleTo() asks whether the badge would show if the view did, so the answer depends on
    // the row's own state and not on the window's.
    EXPECT_TRUE(rowFor(view.assetRows(), "it-IT")->badge->isVisibleTo(&view));

    installation->fail(std::make_exception_ptr(SpeechRecognitionServiceError("The model hub could not be reached.")));
    waitIdle(view);
    const AssetRowList::Row* failed = rowFor(view.assetRows(), "it-IT");
    EXPECT_EQ(failed->badge->status(), AssetStatus::downloadRequired());
    EXPECT_TRUE(failed->failure->isVisibleTo(&view));
    // The placeholder is part of the message id, and the platform's own message takes its place.
    // The box below is asked for that message alone, without the surrounding sentence.
    EXPECT_EQ(failed->failure->text(), qtTrId("asset.download_failed %1").arg("The model hub could not be reached."));
    EXPECT_EQ(failed->failure->objectName(), QStringLiteral("assetDownloadFailure"));
    EXPECT_EQ(box.downloadFailure("it-IT"), QStringLiteral("The model hub could not be reached."));
    // Every row carries a failure label, normally hidden, so the other rows are checked for a
    // message that went to the wrong place.
    for (const AssetRowList::Row& row : view.assetRows()) {
        if (row.key != "it-IT") {
            EXPECT_FALSE(row.failure->isVisibleTo(&view)) << row.key;
        }
    }
    EXPECT_EQ(keysOf(view.assetRows()), order);
    EXPECT_EQ(bar->value(), position);

    // Trying again clears the failure while the new attempt runs.
    ASSERT_NE(failed->button, nullptr);
    failed->button->click();
    // Checked directly after the click, before any events are processed: the old message is
    // cleared by the request itself, not by the new attempt's outcome.
    EXPECT_FALSE(rowFor(view.assetRows(), "it-IT")->failure->isVisibleTo(&view));
    EXPECT_TRUE(box.downloadFailure("it-IT").isEmpty());
    // The failed attempt was installation 0, so the retry is number 1. Asking for 0 again would
    // return the one that has already failed.
    const std::shared_ptr<SimulatedSpeechAssetInstallation> second = engine.speech().waitForInstallation(1);
    ASSERT_NE(second, nullptr);
    second->complete();
    waitIdle(view);
    // Success moves the language to ready and leaves no failure behind, though the same row showed
    // one a moment ago.
    EXPECT_EQ(rowFor(view.assetRows(), "it-IT")->badge->status(), AssetStatus::ready());
    EXPECT_FALSE(rowFor(view.assetRows(), "it-IT")->failure->isVisibleTo(&view));
}

TEST(EngineLanguageSettingsView, OneManagerPerViewAcrossReappearancesANewWindowMakesItsOwn) {
    EngineRig engine;
    engine.speech().setSupportedLocales({"en-US"});
    engine.translation().setAvailable(false);
    AppState& state = engine.rig.start();
    const int index = engineTabIndex();
    SettingsView window(state, &engine.rig.opener);
    // The tab is chosen before the window is shown, so the engine page is the one that appears
    // first and creates its manager.
    window.setCurrentIndex(index);
    window.show();
    auto* page = qobject_cast<EngineLanguageSettingsView*>(window.widget(index));
    ASSERT_NE(page, nullptr);
    waitIdle(*page);
    SpeechAssetWorker* box = page->speechAssetBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(keysOf(page->assetRows()), std::vector<std::string>{"en-US"});

    // Away and back: the same manager, refreshed.
    window.setCurrentIndex(0);
    // Changed while the page is hidden. The new row below can therefore come only from the refresh
    // on return, while the unchanged box address shows that the manager was kept.
    engine.speech().setSupportedLocales({"en-US", "de-DE"});
    window.setCurrentIndex(index);
    waitIdle(*page);
    EXPECT_EQ(page->speechAssetBox(), box);
    EXPECT_EQ(keysOf(page->assetRows()), (std::vector<std::string>{"en-US", "de-DE"}));

    // Both windows are alive at the same time, which makes comparing the two addresses meaningful:
    // a box created after the first was freed could have received the same address.
    SettingsView second(state, &engine.rig.opener);
    second.setCurrentIndex(index);
    second.show();
    auto* secondPage = qobject_cast<EngineLanguageSettingsView*>(second.widget(index));
    waitIdle(*secondPage);
    ASSERT_NE(secondPage->speechAssetBox(), nullptr);
    EXPECT_NE(secondPage->speechAssetBox(), box);
    EXPECT_EQ(page->speechAssetBox(), box);
    EXPECT_EQ(keysOf(secondPage->assetRows()), (std::vector<std::string>{"en-US", "de-DE"}));
}

TEST(EngineLanguageSettingsView, ActivatingAWindowRefreshesOnlyWhileTheTabShows) {
    EngineRig engine;
    engine.speech().setSupportedLocales({"en-US"});
    engine.translation().setSupportedLanguages({"en", "fr", "ja"});
    AppState& state = engine.rig.start();
    const int index = engineTabIndex();
    SettingsView window(state, &engine.rig.opener);
    window.setCurrentIndex(index);
    window.show();
    QWidget other;
    other.resize(200, 100);
    other.show();
    auto* page = qobject_cast<EngineLanguageSettingsView*>(window.widget(index));
    // Showing two windows leaves activations in the queue. Activating this one explicitly and
    // waiting for the page gives a known starting point for the counts.
    activate(window);
    waitIdle(*page);
    SpeechAssetWorker* box = page->speechAssetBox();

    // The baseline is taken with the page idle. The next refresh adds two queries, for "en" and
    // "fr"; "ja" is supported too but is not a target.
    const std::size_t queried = engine.statusQueries();
    engine.speech().setSupportedLocales({"en-US", "it-IT"});
    // It is the other window that becomes active here, and the page refreshes all the same: what
    // counts is that its tab shows, not which window was activated.
    activate(other);
    waitIdle(*page);
    EXPECT_EQ(keysOf(page->assetRows()), (std::vector<std::string>{"en-US", "it-IT"}));
    EXPECT_EQ(engine.statusQueries(), queried + 2) << "every visible pack queried again";
    EXPECT_EQ(page->speechAssetBox(), box);

    // Another tab shows: activations start nothing.
    window.setCurrentIndex(0);
    // Read after the tab change, so that only the two activations below can raise the count.
    const std::size_t before = engine.statusQueries();
    engine.speech().setSupportedLocales({"en-US", "it-IT", "es-ES"});
    activate(window);
    activate(other);
    // Asked at once, to see that no work was started. Processing events afterwards gives anything
    // still queued the chance to show itself before the counts and rows are compared.
    EXPECT_TRUE(idle(*page));
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.statusQueries(), before);
    EXPECT_EQ(keysOf(page->assetRows()), (std::vector<std::string>{"en-US", "it-IT"}));
}

// ---- Translation packs ----

TEST(TranslationPackState, JapaneseIsNeverATargetAndStatusesMapOntoBadges) {
    TranslationPackState state;
    // "jam" and "ja-Latn" begin with the same letters but must stay: the filter compares the whole
    // code and does not look for a prefix. The order of the targets is kept.
    for (const char* code : {"en", "ja", "jam", "ja-Latn", "fr"})
        state.targets.push_back({code, TranslationLanguage::fromIdentifier(code)});
    std::vector<std::string> visible;
    for (const auto& target : state.visibleTargets()) visible.push_back(target.code);
    EXPECT_EQ(visible, (std::vector<std::string>{"en", "jam", "ja-Latn", "fr"}));

    // A value outside the named statuses must not be mistaken for one of them. It is treated like
    // a missing entry: shown as downloading at 0, with no download offered.
    const auto unknown = TranslationPairStatus(static_cast<TranslationPairStatus::Value>(7));
    struct Case {
        const char* name;
        std::optional<TranslationPairStatus> entry;
        AssetStatus shown;
        bool download;
    };
    const std::vector<Case> cases{
        {"noEntry", std::nullopt, AssetStatus::downloading(0), false},
        {"installed", TranslationPairStatus::installed, AssetStatus::ready(), false},
        {"supported", TranslationPairStatus::supported, AssetStatus::downloadRequired(), true},
        {"unsupported", TranslationPairStatus::unsupported, AssetStatus::unavailable("unsupported"), false},
        {"unknownValue", unknown, AssetStatus::downloading(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty map; otherwise "noEntry" would depend on its place in the
        // table.
        state.statuses.clear();
        if (c.entry) state.statuses.insert_or_assign("fr", *c.entry);
        EXPECT_EQ(state.assetStatus("fr"), c.shown);
        EXPECT_EQ(state.offersDownload("fr"), c.download);
    }
}

TEST(TranslationPackState, TheSamePairInvalidatesTheConfigurationAnotherReplacesIt) {
    TranslationPackState state;
    EXPECT_FALSE(state.downloadConfiguration);
    // The result is kept as a value, so the later requests, which change the state's own
    // configuration, leave this one as it was for comparison.
    const TranslationConfiguration first = state.requestDownload("fr");
    EXPECT_EQ(first.source(), std::optional<std::string>("ja"));
    EXPECT_EQ(first.target(), "fr");
    const TranslationConfiguration again = state.requestDownload("fr");
    EXPECT_TRUE(again.sameLanguages(first));
    EXPECT_NE(again, first) << "invalidated: whoever watches sees a change";
    EXPECT_EQ(again.version(), first.version() + 1);
    const TranslationConfiguration other = state.requestDownload("de");
    EXPECT_EQ(other.target(), "de");
    // The state holds one configuration at a time: the request for "de" has taken the place of the
    // one for "fr".
    EXPECT_EQ(*state.downloadConfiguration, other);
}

TEST(TranslationPackRows, RowsLeaveOutJapaneseAndNameTheirLanguages) {
    EngineRig engine;
    engine.speech().setAvailable(false);
    // Regions are dropped before the filter and the list are made: "en-US" becomes "en", and
    // "ja-JP" becomes "ja" and is left out with it. "qaa" has no display name, so it tests the
    // fallback.
    engine.translation().setSupportedLanguages({"fr", "ja", "qaa", "en-US", "ja-JP"});
    // Its appearance's refresh is the only one.
    ActiveWindow host;
    EngineLanguageSettingsView view(engine.rig.start(), &host.window);
    view.show();
    waitIdle(view);
    const std::vector<AssetRowList::Row>& rows = view.packRows()->rows();
    EXPECT_EQ(keysOf(rows), (std::vector<std::string>{"en", "fr", "qaa"}));
    EXPECT_EQ(rowFor(rows, "en")->label->text(), QStringLiteral("English"));
    EXPECT_EQ(rowFor(rows, "qaa")->label->text(), QStringLiteral("qaa")) << "no name: the code";
    // Every status was asked from Japanese, one query per row, none on the GUI thread.
    std::vector<std::string> asked;
    // The backend records the thread of each call, which shows that the queries ran away from this
    // one. Their targets are collected in the order they were made and must match the order of the
    // rows, with no query left over for Japanese.
    for (const Call& call : engine.translation().calls()) {
        if (call.kind != Call::status) continue;
        EXPECT_EQ(call.source, std::optional<std::string>("ja"));
        EXPECT_NE(call.thread, std::this_thread::get_id());
        asked.push_back(call.target);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"en", "fr", "qaa"}));
}

TEST(TranslationPackRows, RowsShowTheStatusTableAndOnlySupportedPacksOfferADownload) {
    EngineRig engine;
    engine.speech().setAvailable(false);
    SimulatedTranslationBackend& backend = engine.translation();
    backend.setSupportedLanguages({"en", "fr", "de", "it"});
    backend.setStatus("ja", "en", TranslationPairStatus::installed);
    backend.setStatus("ja", "fr", TranslationPairStatus::supported);
    backend.setStatus("ja", "de", TranslationPairStatus::unsupported);
    backend.setStatus("ja", "it", TranslationPairStatus(static_cast<TranslationPairStatus::Value>(7)));
    // The first query waits, so the rows are seen before any status is known.
    backend.holdStatusQueries(1);
    // No second refresh may answer while the first waits.
    ActiveWindow host;
    EngineLanguageSettingsView view(engine.rig.start(), &host.window);
    view.show();
    // Waits until the query is really parked. Before that, the rows might not exist yet.
    processEventsUntil([&] { return backend.heldCount(Call::status) == 1; });
    ASSERT_EQ(view.packRows()->rows().size(), 4u);
    for (const AssetRowList::Row& row : view.packRows()->rows()) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.badge->status(), AssetStatus::downloading(0));
        EXPECT_EQ(row.button, nullptr);
    }
    // The hold must be lifted before waiting: the refresh is pending work, so the page would not
    // become idle while its query is held.
    backend.releaseStatusQueries();
    waitIdle(view);

    struct Expected {
        const char* code;
        AssetStatus status;
        bool button;
    };
    // "it" looks the same as before the answers came, because its status has an unknown value. The
    // other three rows change, and they show that the statuses arrived.
    for (const Expected& e : std::vector<Expected>{{"en", AssetStatus::ready(), false},
                                                   {"fr", AssetStatus::downloadRequired(), true},
                                                   {"de", AssetStatus::unavailable("unsupported"), false},
                                                   {"it", AssetStatus::downloading(0), false}}) {
        SCOPED_TRACE(e.code);
        const AssetRowList::Row* row = rowFor(view.packRows()->rows(), e.code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->badge->status(), e.status);
        EXPECT_EQ(row->button != nullptr, e.button);
    }
}

TEST(TranslationPackRows, DownloadRequestsRunTheTaskForTheOneConfiguration) {
    EngineRig engine;
    engine.speech().setAvailable(false);
    SimulatedTranslationBackend& backend = engine.translation();
    backend.setSupportedLanguages({"fr", "de"});
    // Applies to each pair without a status of its own, so both packs offer a download, and go on
    // offering it after a preparation, until one is set explicitly.
    backend.setFallbackStatus(TranslationPairStatus::supported);
    EngineLanguageSettingsView view(engine.rig.start());
    appear(view);
    TranslationPackRows& rows = *view.packRows();

    std::size_t queried = engine.statusQueries();
    rowFor(rows.rows(), "fr")->button->click();
    waitIdle(view);
    // The button is looked up again because the refresh after the first task may have replaced the
    // row. Waiting between the clicks keeps the two tasks apart, so each makes its own session.
    rowFor(rows.rows(), "fr")->button->click();
    waitIdle(view);
    std::vector<TranslationConfiguration> sessions = backend.sessionsMade();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].source(), std::optional<std::string>("ja"));
    EXPECT_EQ(sessions[0].target(), "fr");
    EXPECT_TRUE(sessions[1].sameLanguages(sessions[0]));
    EXPECT_EQ(sessions[1].version(), sessions[0].version() + 1) << "the same configuration, invalidated";
    EXPECT_EQ(*rows.state().downloadConfiguration, sessions[1]);
    EXPECT_EQ(engine.preparations(), 2u);
    // Two tasks, each asking for "fr" and "de" again, make four queries.
    EXPECT_EQ(engine.statusQueries(), queried + 4) << "each task refreshes every status";

    rowFor(rows.rows(), "de")->button->click();
    waitIdle(view);
    sessions = backend.sessionsMade();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[2].target(), "de");
    EXPECT_EQ(rows.state().downloadConfiguration->target(), "de");
    EXPECT_EQ(engine.preparations(), 3u);

    // A preparation that fails still refreshes: the pack that arrived anyway shows ready.
    backend.failPreparations(1);
    // The row still shows the old status, as changing the backend tells the page nothing, so the
    // button is there to be clicked. Only the refresh after the failed preparation brings the new
    // status in.
    backend.setStatus("ja", "fr", TranslationPairStatus::installed);
    queried = engine.statusQueries();
    rowFor(rows.rows(), "fr")->button->click();
    waitIdle(view);
    // The failed attempt counts as a preparation too: it was made, and then failed. Its refresh
    // again costs one query for each of the two packs.
    EXPECT_EQ(engine.preparations(), 4u);
    EXPECT_EQ(engine.statusQueries(), queried + 2);
    EXPECT_EQ(rowFor(rows.rows(), "fr")->badge->status(), AssetStatus::ready());
    EXPECT_EQ(rowFor(rows.rows(), "fr")->button, nullptr);
    EXPECT_EQ(rowFor(rows.rows(), "de")->badge->status(), AssetStatus::downloadRequired()) << "still missing";
}

TEST(TranslationPackRows, OfOverlappingRefreshesTheLastToFinishDecides) {
    EngineRig engine;
    engine.speech().setAvailable(false);
    SimulatedTranslationBackend& backend = engine.translation();
    backend.setSupportedLanguages({"fr"});
    backend.setStatus("ja", "fr", TranslationPairStatus::supported);
    EngineLanguageSettingsView view(engine.rig.start());
    appear(view);
    TranslationPackRows& rows = *view.packRows();

    // The first refresh waits in its query while a second one runs to its end.
    backend.holdStatusQueries(1);
    rows.startRefresh();
    // The first refresh must be caught in the hold before the second starts. Otherwise the second
    // could be the one held, and the order this test needs would be reversed.
    processEventsUntil([&] { return backend.heldCount(Call::status) == 1; });
    backend.setStatus("ja", "fr", TranslationPairStatus::installed);
    int changes = 0;
    // Connected while the first refresh is held, so each of the two refreshes adds exactly one
    // change: 1 after the second, 2 once the first has ended.
    QObject::connect(&rows, &TranslationPackRows::statusesChanged, &view, [&] { ++changes; });
    rows.startRefresh();
    // Waits for the signal and not for the page to be idle, since the first refresh is still
    // pending and would keep it busy.
    processEventsUntil([&] { return changes == 1; });
    EXPECT_EQ(rowFor(rows.rows(), "fr")->badge->status(), AssetStatus::ready());

    // The first one finishes last, with what the engine says then.
    backend.setStatus("ja", "fr", TranslationPairStatus::supported);
    backend.releaseStatusQueries();
    waitIdle(view);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rowFor(rows.rows(), "fr")->badge->status(), AssetStatus::downloadRequired());
    EXPECT_NE(rowFor(rows.rows(), "fr")->button, nullptr);
}

}  // namespace
}  // namespace velory::app
