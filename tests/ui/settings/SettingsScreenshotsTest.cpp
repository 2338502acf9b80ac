// ctest-qt-platform: offscreen
// The settings window's scenes, rendered offscreen in English and Japanese, light and dark
// (written out as PNG files when VELORY_SCREENSHOT_DIR names a folder): the General tab in
// proxy and cloud mode with usage rows, the API keys tab in its three modes and after a
// refused write, the AI correction tab when correction cannot run, and the licence sheet.
#include "velory/settings/SettingsView.h"

#include "velory/settings/APISettingsView.h"
#include "velory/settings/GeneralSettingsView.h"
#include "velory/settings/LegalInfoRows.h"
#include "tests/ui/SettingsTesting.h"

#include <QLineEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::SettingsRig;

enum Tab { general = 0, api = 1, correction = 5 };

// Renders the settings view on `tab` over the rig's state; `prepare` runs on each new view.
std::vector<QImage> renderSettings(SettingsRig& rig, const QString& scene, Tab tab,
                                   const std::function<void(SettingsView&)>& prepare = {},
                                   const std::function<void(QWidget&)>& arrange = {}) {
    return test::renderScene(
        scene,
        [&]() -> QWidget* {
            auto* view = new SettingsView(rig.state(), &rig.opener);
            view->setCurrentIndex(tab);
            if (prepare) prepare(*view);
            return view;
        },
        arrange);
}

// Scrolls the General tab so that the mode section with its footer stands at the top and
// the usage rows below it are in the frame as well; waits for the usage load first.
void showModeAndUsage(QWidget& widget) {
    auto* page = qobject_cast<GeneralSettingsView*>(static_cast<SettingsView&>(widget).widget(general));
    test::processEventsUntil([page] { return page->usageLoads() > 0; });
    auto* form = page->findChild<SettingsForm*>();
    form->verticalScrollBar()->setValue(page->modeSection()->y() - form::kFormMargin);
}

void expectFourLooks(const std::vector<QImage>& images, QSize size) {
    ASSERT_EQ(images.size(), 4u);
    for (const QImage& image : images) EXPECT_EQ(image.size() / image.devicePixelRatio(), size);
    // Light and dark differ, and so do English and Japanese.
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[0], images[2]);
}

void fillUsage(SettingsRig& rig) {
    rig.writeUsage({{rig.dayKey(0), 12, 431.6}, {rig.dayKey(-3), 30, 1250.2}, {rig.dayKey(-20), 55, 3620}});
}

const QSize kFrame(SettingsView::kWidth, SettingsView::kHeight);

TEST(SettingsScreenshots, General) {
    SettingsRig rig;
    AppState& state = rig.start();
    fillUsage(rig);
    state.setSelectedMode(TranscriptionMode::proxy);
    state.setApiKey("gsk_screenshot");
    state.setOfflineFallbackEnabled(true);
    expectFourLooks(renderSettings(rig, QStringLiteral("settings-general-proxy"), general, {}, showModeAndUsage),
                    kFrame);

    state.setSelectedMode(TranscriptionMode::cloud);
    state.setOpenaiApiKey("sk-screenshot");
    state.setOfflineFallbackEnabled(false);
    state.setCorrectionEnabled(true);
    expectFourLooks(renderSettings(rig, QStringLiteral("settings-general-cloud"), general, {}, showModeAndUsage),
                    kFrame);
}

TEST(SettingsScreenshots, APIKeys) {
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_screenshot_secret");
    expectFourLooks(renderSettings(rig, QStringLiteral("settings-api-cloud"), api), kFrame);

    state.setSelectedMode(TranscriptionMode::proxy);
    expectFourLooks(renderSettings(rig, QStringLiteral("settings-api-proxy"), api), kFrame);
    state.setSelectedMode(TranscriptionMode::local);
    expectFourLooks(renderSettings(rig, QStringLiteral("settings-api-local"), api), kFrame);

    state.setSelectedMode(TranscriptionMode::cloud);
    const auto error = renderSettings(rig, QStringLiteral("settings-api-error"), api, [&rig](SettingsView& view) {
        auto* page = qobject_cast<APISettingsView*>(view.widget(api));
        rig.app.secrets().refuseStores(1);
        page->openAI().field->setText(QStringLiteral("sk-refused"));
        page->saveOpenAIKey();
        EXPECT_EQ(page->openaiSaveStatus().kind, SaveStatus::error);
    });
    expectFourLooks(error, kFrame);
}

TEST(SettingsScreenshots, CorrectionUnavailableAndLicences) {
    SettingsRig rig;
    rig.app.languageModel().setHasOnDeviceModel(false);
    AppState& state = rig.start();
    state.setCorrectionEngine(CorrectionEngine::onDevice);
    state.setCorrectionMode(CorrectionMode::custom);
    expectFourLooks(renderSettings(rig, QStringLiteral("settings-correction-unavailable"), correction), kFrame);

    const auto licences = test::renderScene(QStringLiteral("settings-licences"),
                                            [] { return new ThirdPartyLicensesView(ossNoticeText()); });
    expectFourLooks(licences, QSize(ThirdPartyLicensesView::kWidth, ThirdPartyLicensesView::kHeight));
}

}  // namespace
}  // namespace velory::app
