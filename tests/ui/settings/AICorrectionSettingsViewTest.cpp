// ctest-qt-platform: offscreen
// The AI correction tab: the toggle's enabled state and the reason as one table over the
// engine, whether the desktop has an on-device model and its availability, the mode, the
// stored keys and the enabled flag; the dimming of the mode rows and the editor; the radio
// rows; the placeholder.
#include "velory/settings/AICorrectionSettingsView.h"

#include "velory/settings/CorrectionTabRules.h"
#include "velory/settings/SettingsView.h"
#include "VeloryCore/correction/LanguageModelManager.h"
#include "tests/ui/SettingsTesting.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::SettingsRig;

TEST(AICorrectionSettingsView, ToggleAndReasonOverEngineModelModeKeysAndFlag) {
    using A = LanguageModelAvailability;
    using E = CorrectionEngine;
    using M = TranscriptionMode;
    struct Case {
        const char* name;
        E engine;
        bool hasModel;
        A availability;
        M mode;
        bool groqKey;
        bool serviceKey;
        bool enabled;
        bool toggleEnabled;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        // No on-device model on this desktop: said so, whatever the model would answer.
        {"noModelOff", E::onDevice, false, A::available, M::cloud, true, false, false, false,
         "correction.ondevice_requires_macos26"},
        {"noModelOnStaysSwitchable", E::onDevice, false, A::deviceNotEligible, M::cloud, true, false, true, true,
         "correction.ondevice_requires_macos26"},
        // The model's own four reasons.
        {"notEligible", E::onDevice, true, A::deviceNotEligible, M::local, false, false, false, false,
         "correction.ondevice_not_eligible"},
        {"notEnabled", E::onDevice, true, A::appleIntelligenceNotEnabled, M::local, false, false, false, false,
         "correction.ondevice_not_enabled"},
        {"notReady", E::onDevice, true, A::modelNotReady, M::local, false, false, false, false,
         "correction.ondevice_not_ready"},
        {"otherReason", E::onDevice, true, A::unavailable, M::local, false, false, false, false,
         "correction.ondevice_unavailable"},
        {"onDeviceAvailable", E::onDevice, true, A::available, M::proxy, false, false, false, true, std::nullopt},
        // The cloud engine needs the credential of the mode.
        {"cloudWithGroq", E::cloud, false, A::deviceNotEligible, M::cloud, true, false, false, true, std::nullopt},
        {"cloudWithoutGroq", E::cloud, true, A::available, M::cloud, false, true, false, false, "correction.needs_groq_key"},
        {"localWithoutGroq", E::cloud, true, A::available, M::local, false, true, false, false, "correction.needs_groq_key"},
        {"localWithGroq", E::cloud, true, A::available, M::local, true, false, false, true, std::nullopt},
        {"proxyWithoutServiceKey", E::cloud, true, A::available, M::proxy, true, false, false, false,
         "correction.needs_service_key"},
        {"proxyWithoutServiceKeyOn", E::cloud, true, A::available, M::proxy, true, false, true, true,
         "correction.needs_service_key"},
        {"proxyWithServiceKey", E::cloud, true, A::available, M::proxy, false, true, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        rig.app.languageModel().setHasOnDeviceModel(c.hasModel);
        rig.app.languageModel().setAvailability(c.availability);
        AppState& state = rig.start();
        state.setSelectedMode(c.mode);
        state.setApiKey(c.groqKey ? "gsk_k" : "");
        state.setServiceKey(c.serviceKey ? "vl_k" : "");
        state.setCorrectionEngine(c.engine);
        state.setCorrectionEnabled(c.enabled);

        const CorrectionTabState tab = correctionTabState(state);
        EXPECT_EQ(tab.toggleEnabled, c.toggleEnabled);
        EXPECT_EQ(tab.reasonKey ? std::optional<std::string>(*tab.reasonKey) : std::nullopt, c.reason);

        AICorrectionSettingsView view(state);
        view.show();
        EXPECT_EQ(view.enableToggle()->isEnabled(), c.toggleEnabled);
        EXPECT_EQ(view.enableToggle()->isChecked(), c.enabled);
        EXPECT_EQ(view.reasonLabel()->isVisible(), c.reason.has_value());
        if (c.reason) {
            EXPECT_EQ(view.reasonLabel()->text(), qtTrId(c.reason->c_str()));
        }
    }
}

TEST(AICorrectionSettingsView, ChoosingTheOtherEngineEnablesTheToggleAtOnce) {
    SettingsRig rig;
    rig.app.languageModel().setHasOnDeviceModel(false);
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_k");
    state.setCorrectionEngine(CorrectionEngine::onDevice);
    AICorrectionSettingsView view(state);
    view.show();
    EXPECT_FALSE(view.enableToggle()->isEnabled());
    view.engineRows()[0]->click();
    EXPECT_EQ(state.correctionEngine(), CorrectionEngine::cloud);
    EXPECT_TRUE(view.enableToggle()->isEnabled());
    EXPECT_FALSE(view.reasonLabel()->isVisible());
    view.enableToggle()->click();
    EXPECT_TRUE(state.correctionEnabled());

    // On, then the on-device engine chosen: still on, still switchable, with the reason.
    view.engineRows()[1]->click();
    EXPECT_TRUE(view.enableToggle()->isChecked());
    EXPECT_TRUE(view.enableToggle()->isEnabled());
    EXPECT_EQ(view.reasonLabel()->text(), qtTrId("correction.ondevice_requires_macos26"));
}

TEST(AICorrectionSettingsView, DimmingRadioRowsAndPlaceholder) {
    struct Case {
        const char* name;
        bool enabled;
        CorrectionMode mode;
        double modeOpacity;
        bool modeRowsEnabled;
        double editorOpacity;
        bool editorEnabled;
    };
    const std::vector<Case> cases{
        {"offCleanup", false, CorrectionMode::cleanup, 0.5, false, 0.5, false},
        {"onFormal", true, CorrectionMode::formal, 1.0, true, 0.5, false},
        {"offCustom", false, CorrectionMode::custom, 0.5, false, 1.0, false},
        {"onCustom", true, CorrectionMode::custom, 1.0, true, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        AppState& state = rig.start();
        state.setCorrectionEnabled(c.enabled);
        state.setCorrectionMode(c.mode);
        AICorrectionSettingsView view(state);
        view.show();
        EXPECT_DOUBLE_EQ(view.modeRowsOpacity(), c.modeOpacity);
        EXPECT_EQ(view.modeSection()->isEnabled(), c.modeRowsEnabled);
        EXPECT_DOUBLE_EQ(view.editorOpacity(), c.editorOpacity);
        EXPECT_EQ(view.editor()->isEnabled(), c.editorEnabled);
        EXPECT_EQ(view.editorBackground()->graphicsEffect(), nullptr) << "the background is not dimmed";
        EXPECT_TRUE(view.editorBackground()->isEnabled());
        for (RadioRow* row : view.engineRows()) EXPECT_TRUE(row->isEnabled()) << "engine rows always usable";

        // Exactly one engine and one mode row are chosen, the state's.
        int chosenEngines = 0, chosenModes = 0;
        for (std::size_t i = 0; i < view.engineRows().size(); ++i) {
            const bool chosen = CorrectionEngine::allCases[i] == state.correctionEngine();
            EXPECT_EQ(view.engineRows()[i]->isChosen(), chosen);
            EXPECT_EQ(view.engineRows()[i]->symbolName(), chosen ? "circle.inset.filled" : "circle");
            chosenEngines += view.engineRows()[i]->isChosen();
        }
        for (std::size_t i = 0; i < view.modeRows().size(); ++i) {
            EXPECT_EQ(view.modeRows()[i]->isChosen(), CorrectionMode::allCases[i] == c.mode);
            chosenModes += view.modeRows()[i]->isChosen();
        }
        EXPECT_EQ(chosenEngines, 1);
        EXPECT_EQ(chosenModes, 1);
        if (c.modeRowsEnabled) {
            view.modeRows()[3]->click();
            EXPECT_EQ(state.correctionMode(), CorrectionMode::translate);
        }
    }
}

TEST(AICorrectionSettingsView, TheModelFooterNamesTheFolderTheModelsAreReallyKeptIn) {
    // The test app's XDG_DATA_HOME is a fresh folder, nowhere near ~/.local/share.
    SettingsRig rig;
    test::ScopedLanguage english(QLocale::English);
    rig.app.services.languageModels = std::make_shared<LanguageModelManager>(*rig.app.services.settings);
    const std::filesystem::path folder = rig.app.folder() / "data" / "velory" / "LanguageModels";
    ASSERT_EQ(rig.app.services.languageModels->directory(), folder);
    AICorrectionSettingsView view(rig.start());
    ASSERT_NE(view.modelSection(), nullptr);
    const QString footer = view.modelSection()->footerLabel()->text();
    EXPECT_TRUE(footer.contains(QString::fromStdString(folder.string()))) << footer.toStdString();
    EXPECT_FALSE(footer.contains(QStringLiteral(".local/share"))) << footer.toStdString();
    EXPECT_TRUE(footer.startsWith(qtTrId("correction.model_footer")));
}

TEST(CorrectionTabRules, AFolderUnderHomeIsWrittenWithATilde) {
    struct Case {
        const char* folder;
        const char* home;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/ann/.local/share/velory/LanguageModels", "/home/ann", "~/.local/share/velory/LanguageModels"},
        {"/home/ann/.local/share/velory/LanguageModels", "/home/ann/", "~/.local/share/velory/LanguageModels"},
        {"/data/ann/velory/LanguageModels", "/home/ann", "/data/ann/velory/LanguageModels"},
        {"/home/anna/velory/LanguageModels", "/home/ann", "/home/anna/velory/LanguageModels"},  // not under it
        {"/srv/velory/LanguageModels", "/", "/srv/velory/LanguageModels"},
        {"/srv/velory/./LanguageModels", "", "/srv/velory/LanguageModels"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayedFolder(c.folder, QString::fromLatin1(c.home)), QString::fromLatin1(c.shown)) << c.folder;
}

TEST(AICorrectionSettingsView, ThePlaceholderShowsOnlyWhileTheInstructionIsExactlyEmpty) {
    SettingsRig rig;
    AppState& state = rig.start();
    state.setCorrectionEnabled(true);
    state.setCorrectionMode(CorrectionMode::custom);
    AICorrectionSettingsView view(state);
    view.show();
    int writes = 0;
    QObject::connect(&state, &AppState::customCorrectionPromptChanged, &view, [&writes] { ++writes; });
    EXPECT_TRUE(view.placeholder()->isVisible());
    view.editor()->insertPlainText(QStringLiteral(" "));
    EXPECT_EQ(state.customCorrectionPrompt(), " ");
    EXPECT_FALSE(view.placeholder()->isVisible()) << "a space is text";
    view.editor()->insertPlainText(QStringLiteral("Use bullet points"));
    EXPECT_EQ(state.customCorrectionPrompt(), " Use bullet points");
    view.editor()->clear();
    EXPECT_EQ(state.customCorrectionPrompt(), "");
    EXPECT_TRUE(view.placeholder()->isVisible());
    const int written = writes;

    // Set elsewhere: shown, and not written back.
    state.setCustomCorrectionPrompt("From elsewhere");
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("From elsewhere"));
    EXPECT_FALSE(view.placeholder()->isVisible());
    EXPECT_EQ(writes, written + 1) << "the state's own change only";
}

}  // namespace
}  // namespace velory::app

namespace velory::app {
namespace {

// The settings' keys that are built at run time, which the catalogue check of literal keys
// cannot see.
TEST(SettingsTexts, EveryKeyBuiltAtRunTimeHasATextInBothLanguages) {
    std::vector<std::string> keys{"correction.ondevice_requires_macos26", "correction.ondevice_not_eligible",
                                  "correction.ondevice_not_enabled",     "correction.ondevice_not_ready",
                                  "correction.ondevice_unavailable",     "correction.needs_groq_key",
                                  "correction.needs_service_key"};
    for (const CorrectionEngine engine : CorrectionEngine::allCases)
        keys.emplace_back(CorrectionEngine(engine).localizationKey());
    for (const CorrectionMode mode : CorrectionMode::allCases) keys.emplace_back(CorrectionMode(mode).localizationKey());
    for (const auto& tab : SettingsView::tabs()) keys.emplace_back(tab.titleKey);
    for (const char* legal : {"legal.terms", "legal.privacy", "legal.refund", "legal.tokushoho"}) keys.emplace_back(legal);
    for (const char* usage : {"general.stats_today", "general.stats_7days", "general.stats_30days"}) keys.emplace_back(usage);
    for (const char* footer : {"general.mode_proxy_footer", "general.mode_proxy_own_keys", "general.mode_proxy_own_key",
                               "general.mode_cloud_footer", "general.mode_cloud_openai", "general.mode_local_footer",
                               "general.mode_offline_on", "general.mode_offline_off", "general.mode_correction_proxy",
                               "general.mode_correction_groq", "api.status_not_configured", "api.openai_not_configured"})
        keys.emplace_back(footer);
    for (const char* hint : {"shortcut.hint_taken %@", "shortcut.hint_unavailable %@", "shortcut.hint_stored_taken %@",
                             "shortcut.hint_stored_unavailable %@"})
        keys.emplace_back(hint);
    for (const QLocale::Language language : {QLocale::English, QLocale::Japanese}) {
        test::ScopedLanguage installed(language);
        for (const std::string& key : keys) EXPECT_NE(qtTrId(key.c_str()), QString::fromStdString(key)) << key;
        // The cloud models are named by their ids, which are their own keys.
        for (const char* model : {"whisper-large-v3-turbo", "whisper-large-v3"}) {
            bool found = false;
            for (const auto& translator : loadTranslations(language == QLocale::English ? QLocale(QLocale::English)
                                                                                         : QLocale(QLocale::Japanese)))
                found = found || !translator->translate(nullptr, model).isEmpty();
            EXPECT_TRUE(found) << model;
        }
    }
}

}  // namespace
}  // namespace velory::app
