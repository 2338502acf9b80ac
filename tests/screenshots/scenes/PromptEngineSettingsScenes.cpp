// The settings window's prompt and engine tabs: the prompt at the warning length, a preset
// with the editor dimmed, the engine tab on this desktop's own backends and with neither
// service, and the simulated services with every badge state, a download under way and the
// pack rows in all four states.
#include "tests/screenshots/Scene.h"

#include "velory/app/AppServices.h"
#include "velory/settings/EngineLanguageSettingsView.h"
#include "velory/settings/SettingsView.h"
#include "velory/settings/SpeechAssetWorker.h"
#include "velory/settings/TranslationPackRows.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/linux/LinuxTranslationBackend.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "VeloryCore/transcription/SpeechAssetManager.h"

#include <QPushButton>

#include <algorithm>

namespace velory::app::screenshots {
namespace {

const QSize kFrame(SettingsView::kWidth, SettingsView::kHeight);

// Finds a tab by its title key, so the scenes don't depend on the tab order. The key must be in
// the list: a missing one gives the number of tabs, which is no valid index.
int tabIndex(std::string_view titleKey) {
    const auto& tabs = SettingsView::tabs();
    const auto found =
        std::ranges::find_if(tabs, [&](const SettingsView::Tab& tab) { return std::string_view(tab.titleKey) == titleKey; });
    return static_cast<int>(found - tabs.begin());
}

// The shot counts as settled at once. Scenes whose page still has work to finish replace that
// predicate afterwards.
SceneShot settingsOn(SceneContext& context, std::string_view titleKey) {
    auto* view = new SettingsView(context.state);
    view->setCurrentIndex(tabIndex(titleKey));
    return {view, kFrame, [] { return true; }};
}

// The window must be one made by settingsOn(), since the first cast isn't checked. The second one
// is, and gives null if the tab holds another kind of widget.
EngineLanguageSettingsView* enginePage(QWidget* window) {
    auto* view = static_cast<SettingsView*>(window);
    return qobject_cast<EngineLanguageSettingsView*>(view->widget(tabIndex("settings.tab_engine")));
}

// A part the page doesn't have counts as settled; one that is there must have no work pending.
bool engineSettled(EngineLanguageSettingsView* page) {
    return (!page->speechAssetBox() || page->speechAssetBox()->pendingJobs() == 0) &&
           (!page->packRows() || page->packRows()->pendingTasks() == 0);
}

VELORY_SCREENSHOT_SCENE("settings-prompt-804", [](SceneContext& context) {
    context.state.setSelectedPreset(WhisperPromptPreset::custom);
    std::string prompt;
    // The loop overshoots and the cut below trims it: the English sentence has 55 characters, so
    // 15 copies make 825, cut to 804. Counting and cutting happen on a QString because the
    // Japanese text takes several bytes per character in UTF-8, and a cut by bytes could split
    // one.
    const std::string sentence = context.language == u"ja" ? "会議の議事録を、丁寧な日本語で正確に書き起こしてください。"
                                                           : "Transcribe the meeting notes in clear, formal English. ";
    while (QString::fromStdString(prompt).size() < 804) prompt += sentence;
    // Exactly 804 characters: the first length drawn in the warning colour.
    context.state.setCustomPrompt(QString::fromStdString(prompt).left(804).toStdString());
    return settingsOn(context, "settings.tab_prompt");
});

VELORY_SCREENSHOT_SCENE("settings-prompt-preset", [](SceneContext& context) {
    context.state.setCustomPrompt("Kept for later: product names Velory, Zem.");
    context.state.setSelectedPreset(WhisperPromptPreset::japaneseTechnical);
    return settingsOn(context, "settings.tab_prompt");
});

VELORY_SCREENSHOT_SCENE("settings-engine-linux", [](SceneContext& context) {
    AppServices& services = context.state.services();
    // The services are swapped before settingsOn() builds the view, so the page starts out with
    // this desktop's own backends.
    services.speechRecognition = std::make_shared<LinuxSpeechRecognitionService>();
    services.translation = std::make_shared<LinuxTranslationBackend>();
    SceneShot shot = settingsOn(context, "settings.tab_engine");
    // The page exists only once the view is built, so the predicate is replaced here rather than
    // passed in.
    shot.settled = [page = enginePage(shot.window)] { return engineSettled(page); };
    return shot;
});

VELORY_SCREENSHOT_SCENE("settings-engine-unavailable", [](SceneContext& context) {
    AppServices& services = context.state.services();
    // The simulated recognizer stays in place and reports itself unavailable; the cast relies on
    // it not having been replaced.
    static_cast<SimulatedSpeechRecognitionService&>(*services.speechRecognition).setAvailable(false);
    services.translation = std::make_shared<LinuxTranslationBackend>();
    return settingsOn(context, "settings.tab_engine");
});

VELORY_SCREENSHOT_SCENE("settings-engine-simulated", [](SceneContext& context) {
    AppServices& services = context.state.services();
    auto& speech = static_cast<SimulatedSpeechRecognitionService&>(*services.speechRecognition);
    // Of four supported locales one is installed, which leaves en-US to be downloaded by the click
    // below.
    speech.setSupportedLocales({"ja-JP", "en-US", "fr-FR", "de-DE"});
    speech.setInstalledLocales({"ja-JP"});
    auto& translation = static_cast<SimulatedTranslationBackend&>(*services.translation);
    translation.setSupportedLanguages({"ja", "en", "fr", "de", "it"});
    // The pairs from Japanese cover installed, supported and unsupported, one language each;
    // Italian takes the fourth state.
    translation.setStatus("ja", "en", TranslationPairStatus::installed);
    translation.setStatus("ja", "fr", TranslationPairStatus::supported);
    translation.setStatus("ja", "de", TranslationPairStatus::unsupported);
    // A value the engine might add: shown as not yet known.
    translation.setStatus("ja", "it", TranslationPairStatus(static_cast<TranslationPairStatus::Value>(7)));

    SceneShot shot = settingsOn(context, "settings.tab_engine");
    EngineLanguageSettingsView* page = enginePage(shot.window);
    ManualClock& clock = context.clock;
    auto downloading = std::make_shared<bool>(false);
    // Before the click the page's pending work decides. During the download that work stays open,
    // so the progress shown decides instead.
    shot.settled = [page, downloading, &clock] {
        if (!*downloading) return engineSettled(page);
        // The download's progress is read on the manager's clock.
        if (page->speechAssetBox()->downloadProgress() == 0.45) return true;
        // Moves the clock by one interval and reports unsettled, so the new progress has until the
        // next poll to reach the page.
        clock.advance(SpeechAssetManager::kProgressInterval);
        return false;
    };
    shot.afterShown = [page, downloading, &speech] {
        const auto& rows = page->assetRows();
        // Looks the row up by its key, so the order of the rows doesn't matter.
        const auto english = std::ranges::find(rows, std::string("en-US"), &AssetRowList::Row::key);
        // With no such row or no button on it, nothing is clicked and the predicate keeps to the
        // page's pending work.
        if (english == rows.end() || english->button == nullptr) return;
        english->button->click();
        // The click starts the installation, so it has to come first. The fraction is held at 0.45
        // and never completed, which keeps the download under way; the predicate compares with
        // this same value exactly, so the two must change together.
        if (const auto installation = speech.waitForInstallation(0)) installation->setFractionCompleted(0.45);
        *downloading = true;
    };
    return shot;
});

}  // namespace
}  // namespace velory::app::screenshots
