// ctest-qt-platform: offscreen
// The setup window's model page on a real ModelManager that downloads the tiny Whisper model
// from a loopback hub into a fresh data folder: the rows, icon and download area follow the
// selection, a download turns the offline fall-back on outside local mode, local mode keeps
// done off until its model is there, a failed download shows its redacted text until the
// next press, and the hint box has the rows this desktop's services allow.
#include "tests/ui/setup/SetupTesting.h"

#include "velory/ui/DesignTokens.h"
#include "velory/setup/ModelDownloadPage.h"
#include "tests/ui/TranslationViewsTesting.h"

#include "VeloryCore/platform/linux/LinuxLanguageModelService.h"
#include "VeloryCore/platform/linux/LinuxTranslationBackend.h"
#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"
#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::processEventsUntil;
using test::SetupRig;
using Area = ModelDownloadPage::Area;

constexpr const char* kSmallVariant = "openai_whisper-small";

// Presses next as often as the mode has steps, one more than needed, and relies on the flow
// stopping at the last step, which is the model page in all modes. The page belongs to the rig's
// view, so the reference must not outlive the rig.
ModelDownloadPage& openModelPage(SetupRig& rig) {
    SetupView& view = rig.open();
    for (std::size_t i = 0; i < view.steps().size(); ++i) view.goToNextStep();
    return *view.modelPage();
}

// Returns null when no row has the variant, so a caller that is not sure of it has to check before
// use.
ModelRow* rowFor(ModelDownloadPage& page, const std::string& variant) {
    for (ModelRow* row : page.rows())
        if (row->variant() == variant) return row;
    return nullptr;
}

// Ends on success and on failure alike, so the caller checks which it was. Call it after the
// press: with no download running it returns at once.
void waitForDownload(ModelDownloadPage& page) {
    processEventsUntil([&] { return !page.isDownloading(); });
}

TEST(SetupModelPage, RowsIconAndAreaFollowTheSelection) {
    SetupRig rig;
    AppState& state = rig.start(TranscriptionMode::cloud);
    state.setApiKey("gsk_key");
    // Placed before the page opens, so the tiny model shows as downloaded from the start while the
    // small one does not.
    rig.putModelOnDisk();
    ModelDownloadPage& page = openModelPage(rig);
    ASSERT_EQ(page.rows().size(), ModelManager::catalogue().size());
    for (std::size_t i = 0; i < page.rows().size(); ++i)
        EXPECT_EQ(page.rows()[i]->variant(), ModelManager::catalogue()[i].variant) << "catalogue order";

    ModelRow* tiny = rowFor(page, test::kTinyVariant);
    ModelRow* small = rowFor(page, kSmallVariant);
    // Stops the test here if a row is missing, since both pointers are followed below.
    ASSERT_TRUE(tiny && small);
    EXPECT_TRUE(tiny->isChosen());
    EXPECT_EQ(tiny->radioSymbol(), QStringLiteral("circle.inset.filled"));
    EXPECT_TRUE(tiny->showsDownloaded());
    EXPECT_FALSE(small->showsDownloaded());
    EXPECT_EQ(page.statusIcon()->shownSymbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(page.area(), Area::badge);

    QTest::mouseClick(small, Qt::LeftButton);
    // The manager and the stored setting change within the click itself; the rows follow through
    // the event loop, hence the wait below.
    EXPECT_EQ(state.modelManager()->selectedModelVariant(), kSmallVariant);
    EXPECT_EQ(rig.app.settings().get<std::string>("whisperModelVariant"), kSmallVariant);
    processEventsUntil([&] { return small->isChosen(); });
    EXPECT_FALSE(tiny->isChosen());
    EXPECT_EQ(tiny->radioSymbol(), QStringLiteral("circle"));
    EXPECT_EQ(page.statusIcon()->shownSymbol(), QStringLiteral("cpu"));
    // The area describes the selected model: the small one is not on disk, so the badge gives way
    // to the button and the icon goes back to the chip.
    EXPECT_EQ(page.area(), Area::button);
    EXPECT_TRUE(page.downloadButton()->isVisible());
}

TEST(SetupModelPage, ADownloadTurnsTheFallbackOnOutsideLocalMode) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        TranscriptionMode mode;
        bool fallbackAfter;
    };
    for (const Case& c : {Case{TranscriptionMode::proxy, true}, Case{TranscriptionMode::cloud, true},
                          Case{TranscriptionMode::local, false}}) {
        SetupRig rig;
        rig.hub.addFile("ggml-tiny.bin", test::tinyModelBytes());
        // Stored as off before the start, so a value of true afterwards can come from the download
        // alone.
        rig.app.settings().set("offlineFallbackEnabled", false);
        AppState& state = rig.start(c.mode);
        // Both keys are set in all modes, so a missing key cannot be what keeps done off; in local
        // mode that leaves the model.
        state.setApiKey("gsk_key");
        state.setServiceKey("svc_key");
        ModelDownloadPage& page = openModelPage(rig);
        SetupView& view = *rig.view;
        const bool local = c.mode == TranscriptionMode::local;
        EXPECT_EQ(page.requirementHint()->text(), qtTrId(local ? "setup.model_required_hint" : "setup.model_skip_hint"));
        EXPECT_EQ(page.description()->text(),
                  qtTrId(local ? "setup.model_description_local" : "setup.model_description"));
        EXPECT_EQ(view.trailingButton()->isEnabled(), !local) << "done needs the model in local mode only";
        ASSERT_EQ(page.area(), Area::button);

        QTest::mouseClick(page.downloadButton(), Qt::LeftButton);
        // At once, before the pool has even started: progress, and no row can be chosen.
        EXPECT_EQ(page.area(), Area::progress);
        EXPECT_TRUE(page.progressView()->isVisible());
        for (ModelRow* row : page.rows()) EXPECT_FALSE(row->isEnabled());
        // Qt does not deliver clicks to a disabled widget, so the selection stays on the model
        // being downloaded.
        QTest::mouseClick(rowFor(page, kSmallVariant), Qt::LeftButton);
        EXPECT_EQ(state.modelManager()->selectedModelVariant(), test::kTinyVariant);

        waitForDownload(page);
        // One request means that the press started one download and the click on the disabled row
        // started none.
        EXPECT_EQ(rig.hub.requestCount("ggml-tiny.bin"), 1);
        EXPECT_EQ(page.area(), Area::badge) << c.mode.rawValue();
        EXPECT_FALSE(page.downloadError());
        for (ModelRow* row : page.rows()) EXPECT_TRUE(row->isEnabled());
        EXPECT_TRUE(rowFor(page, test::kTinyVariant)->showsDownloaded());
        EXPECT_EQ(state.offlineFallbackEnabled(), c.fallbackAfter) << c.mode.rawValue();
        EXPECT_EQ(rig.app.settings().get<bool>("offlineFallbackEnabled"), c.fallbackAfter);
        // In local mode this is the change from off to on that the finished download brings; in
        // the other modes the button was enabled before.
        EXPECT_TRUE(view.trailingButton()->isEnabled()) << c.mode.rawValue();
    }
}

TEST(SetupModelPage, AFailedDownloadShowsItsTextUntilTheNextPress) {
    SetupRig rig;
    // The hub answers this file with status 503, and that number has to turn up in the text shown
    // to the user.
    rig.hub.failFile("ggml-tiny.bin", 503);
    rig.start(TranscriptionMode::local);
    ModelDownloadPage& page = openModelPage(rig);
    QTest::mouseClick(page.downloadButton(), Qt::LeftButton);
    waitForDownload(page);
    ASSERT_TRUE(page.downloadError());
    EXPECT_TRUE(page.errorLabel()->isVisible());
    EXPECT_EQ(page.errorLabel()->text(), *page.downloadError());
    EXPECT_TRUE(page.errorLabel()->text().contains(QStringLiteral("503"))) << page.errorLabel()->text().toStdString();
    // Compares addresses, so the label must use the danger token itself and not just a colour that
    // looks the same.
    EXPECT_EQ(&page.errorLabel()->colorToken(), &tokens::danger());
    EXPECT_EQ(page.area(), Area::button) << "the button is offered again";
    EXPECT_FALSE(rig.view->trailingButton()->isEnabled());
    EXPECT_FALSE(rig.state().offlineFallbackEnabled());

    // The hub now serves the file in place of the failure, so the second press can succeed.
    rig.hub.addFile("ggml-tiny.bin", test::tinyModelBytes());
    QTest::mouseClick(page.downloadButton(), Qt::LeftButton);
    // Checked before the new download ends, which shows that the press removed the old text and
    // not the later success.
    EXPECT_FALSE(page.downloadError()) << "the press clears it";
    EXPECT_FALSE(page.errorLabel()->isVisible());
    waitForDownload(page);
    EXPECT_FALSE(page.downloadError());
    EXPECT_EQ(page.area(), Area::badge);
    EXPECT_TRUE(rig.view->trailingButton()->isEnabled());
}

TEST(SetupModelPage, AnErrorTextIsShownWithSecretsAndPathsMasked) {
    SetupRig rig;
    rig.start(TranscriptionMode::local);
    ModelDownloadPage& page = openModelPage(rig);
    // A stored selection that is no plain name: the manager's refusal quotes it.
    const std::string token = "gsk_live9f8e7d6c5b4a39281706abcdef";
    // One string carries three things to mask: a key-like token, a web address and a path with a
    // user's name. The download is refused for this name, so the text comes back in the error.
    rig.state().modelManager()->setSelectedModelVariant(token + " https://hub.example/models?key=1 /home/alice/models");
    // Lets the page take in the changed selection before its button is pressed.
    QCoreApplication::processEvents();
    QTest::mouseClick(page.downloadButton(), Qt::LeftButton);
    waitForDownload(page);
    ASSERT_TRUE(page.downloadError());
    const QString text = *page.downloadError();
    EXPECT_FALSE(text.contains(QString::fromStdString(token))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("hub.example"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("alice"))) << text.toStdString();
    // The absence checks above would also pass on an empty or unrelated text. The two markers
    // prove that the quoted name was in the message and was masked.
    EXPECT_TRUE(text.contains(QStringLiteral("[REDACTED]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[PATH]"))) << text.toStdString();
}

TEST(SetupModelPage, HintRowsFollowTheDesktopsServices) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        const char* name;
        bool linuxBackends;
        bool translation;
        bool onDeviceModel;
        std::vector<const char*> keys;
    };
    // The last two flags are applied to the simulated services alone. In the first case the single
    // row follows from what the Linux backends themselves report.
    const std::vector<Case> cases{
        {"Linux backends", true, false, false, {"setup.hint_model_settings"}},
        {"translation", false, true, false, {"setup.hint_model_settings", "setup.hint_language_assets"}},
        {"both",
         false,
         true,
         true,
         {"setup.hint_model_settings", "setup.hint_language_assets", "setup.hint_apple_intelligence"}},
    };
    for (const Case& c : cases) {
        SetupRig rig;
        if (c.linuxBackends) {
            // The services are replaced or set up before start(), so the state and the page see
            // them from the beginning.
            rig.app.services.translation = std::make_shared<LinuxTranslationBackend>();
            rig.app.services.languageModel = std::make_shared<LinuxLanguageModelService>();
        } else {
            // The cast is not checked at run time: it holds as long as the rig's own translation
            // service is the simulated one.
            std::static_pointer_cast<SimulatedTranslationBackend>(rig.app.services.translation)->setAvailable(c.translation);
            rig.app.languageModel().setHasOnDeviceModel(c.onDeviceModel);
        }
        rig.start(TranscriptionMode::proxy);
        ModelDownloadPage& page = openModelPage(rig);
        // A wrong count ends the test here, before the loop could index past the shorter list.
        ASSERT_EQ(page.hintRows().size(), c.keys.size()) << c.name;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(page.hintRows()[i]->text(), qtTrId(c.keys[i])) << c.name;
            EXPECT_TRUE(page.hintRows()[i]->wordWrap());
        }
    }
}

}  // namespace
}  // namespace velory::app
