// ctest-qt-platform: offscreen
// The on-device language model's row in the AI correction tab, on a real LanguageModelManager
// that downloads the tiny llama model from a loopback hub into a temporary folder: what the
// row shows for each state of the file, a download and a deletion pressed in the row, a
// failed download's message, and progress that moves while the event loop keeps running.
#include "velory/settings/LanguageModelRow.h"

#include "velory/settings/AICorrectionSettingsView.h"

#include "VeloryCore/support/SettingsStore.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"
#include "tests/ui/SettingsTesting.h"

#include <QComboBox>
#include <QPushButton>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace velory::app {
namespace {

namespace fs = std::filesystem;
using FileState = LanguageModelManager::FileState;
using Kind = AssetStatus::Kind;
using velory::test::ModelHubServer;

const std::string& tinyModel() {
    static const std::string bytes = velory::test::TinyLlamaModel::bytes();
    return bytes;
}

std::string sha256Of(const std::string& bytes) {
    velory::test::TempDir folder;
    std::ofstream(folder / "f", std::ios::binary) << bytes;
    return FileDownload::digestOf(folder / "f", FileDownload::Digest::Algorithm::sha256);
}

constexpr const char* kHubPath = "Tiny/Tiny-GGUF/resolve/0123abcd/tiny.gguf";

LanguageModelManager::Entry tinyEntry(std::string digest) {
    return {"tiny", "Tiny", "~1 MB", "Tiny/Tiny-GGUF", "0123abcd", "tiny.gguf", std::move(digest), "Apache-2.0", 0,
            {"en", "ja"}};
}

TEST(LanguageModelRow, ContentFollowsTheSelectedModelsFile) {
    struct Case {
        FileState state;
        bool anyDownloadRunning;
        std::optional<double> progress;
        Kind badge;
        double badgeProgress;
        bool download, remove, picker;
    };
    for (const Case& c : std::vector<Case>{
             {FileState::absent, false, std::nullopt, Kind::downloadRequired, 0, true, false, true},
             // A file that failed its check is downloaded again.
             {FileState::malformed, false, std::nullopt, Kind::downloadRequired, 0, true, false, true},
             {FileState::downloading, true, 0.25, Kind::downloading, 0.25, false, false, false},
             // No length announced yet: the bar stands at its start.
             {FileState::downloading, true, std::nullopt, Kind::downloading, 0, false, false, false},
             {FileState::present, false, std::nullopt, Kind::ready, 0, false, true, true},
             // Another model's download keeps the picker where it is.
             {FileState::present, true, std::nullopt, Kind::ready, 0, false, true, false},
             {FileState::absent, true, std::nullopt, Kind::downloadRequired, 0, true, false, false},
         }) {
        const auto content = languageModelRowContent(c.state, c.anyDownloadRunning, c.progress);
        const auto label = ::testing::Message() << static_cast<int>(c.state) << " running " << c.anyDownloadRunning;
        EXPECT_EQ(content.badge.kind(), c.badge) << label;
        EXPECT_DOUBLE_EQ(content.badge.progress(), c.badgeProgress) << label;
        EXPECT_EQ(content.showsDownload, c.download) << label;
        EXPECT_EQ(content.showsDelete, c.remove) << label;
        EXPECT_EQ(content.pickerEnabled, c.picker) << label;
    }
    EXPECT_EQ(languageModelTitle(tinyEntry("")), QStringLiteral("Tiny · ~1 MB · Apache-2.0"));
}

class LanguageModelRowOnHub : public ::testing::Test {
protected:
    std::unique_ptr<LanguageModelManager> makeManager(std::string digest = sha256Of(tinyModel())) {
        return std::make_unique<LanguageModelManager>(settings_, hub_->rootUrl(), temp_.path() / "LanguageModels",
                                                      std::vector{tinyEntry(std::move(digest))});
    }
    void pressAndWait(LanguageModelRow& row, QPushButton* button) {
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        bool finished = false;
        const auto connection =
            QObject::connect(&row, &LanguageModelRow::operationFinished, [&] { finished = true; });
        // The pool's one thread waits until the press has been looked at: a download that fails
        // at once would otherwise show its new message before the check below.
        std::promise<void> release;
        pool_.start([held = release.get_future().share()] { held.wait(); });
        button->click();
        EXPECT_FALSE(row.errorLabel()->isVisible()) << "a press clears the last error";
        release.set_value();
        test::processEventsUntil([&] { return finished; });
        QObject::disconnect(connection);
    }
    LanguageModelRowOnHub() { pool_.setMaxThreadCount(1); }
    ~LanguageModelRowOnHub() override { pool_.waitForDone(); }

    velory::test::TempDir temp_;
    std::unique_ptr<ModelHubServer> hub_ = std::make_unique<ModelHubServer>();
    InMemorySettingsStore settings_;
    QThreadPool pool_;
};

TEST_F(LanguageModelRowOnHub, DownloadsAndDeletesTheSelectedModel) {
    hub_->addFile(kHubPath, tinyModel());
    auto manager = makeManager();
    LanguageModelRow row(*manager, pool_);
    row.show();
    EXPECT_EQ(row.picker()->currentText(), QStringLiteral("Tiny · ~1 MB · Apache-2.0"));
    EXPECT_EQ(row.badge()->status().kind(), Kind::downloadRequired);
    EXPECT_FALSE(row.deleteButton()->isVisible());

    pressAndWait(row, row.downloadButton());
    EXPECT_EQ(manager->state("tiny"), FileState::present);
    EXPECT_EQ(row.badge()->status().kind(), Kind::ready);
    EXPECT_FALSE(row.downloadButton()->isVisible());
    EXPECT_FALSE(row.errorLabel()->isVisible());

    pressAndWait(row, row.deleteButton());
    EXPECT_FALSE(fs::exists(temp_.path() / "LanguageModels" / "tiny.gguf"));
    EXPECT_EQ(row.badge()->status().kind(), Kind::downloadRequired);
    EXPECT_TRUE(row.downloadButton()->isVisible());
}

TEST_F(LanguageModelRowOnHub, AFailedDownloadShowsItsMessageUntilTheNextPress) {
    hub_->addFile(kHubPath, tinyModel());
    auto manager = makeManager(std::string(64, '0'));  // the file will not match
    LanguageModelRow row(*manager, pool_);
    row.show();
    pressAndWait(row, row.downloadButton());
    EXPECT_TRUE(row.errorLabel()->isVisible());
    EXPECT_FALSE(row.errorLabel()->text().isEmpty());
    EXPECT_FALSE(row.errorLabel()->text().contains(QString::fromStdString(temp_.path().string())));
    EXPECT_EQ(row.badge()->status().kind(), Kind::downloadRequired);
    EXPECT_TRUE(fs::is_empty(temp_.path() / "LanguageModels"));
    // pressAndWait checks that the second press hides the message at once.
    pressAndWait(row, row.downloadButton());
}

TEST_F(LanguageModelRowOnHub, ProgressMovesWhileTheEventLoopRuns) {
    // The hub sends half the file, then waits: the row shows the half while the GUI thread
    // keeps handling events; the hub going away ends the download with an error.
    hub_->addFile(kHubPath, tinyModel(), ModelHubServer::Behaviour::stall);
    auto manager = makeManager();
    LanguageModelRow row(*manager, pool_);
    row.show();
    bool finished = false;
    QObject::connect(&row, &LanguageModelRow::operationFinished, [&] { finished = true; });
    row.downloadButton()->click();
    test::processEventsUntil([&] {
        return row.badge()->status().kind() == Kind::downloading && row.badge()->status().progress() > 0.3;
    });
    EXPECT_FALSE(row.picker()->isEnabled());
    EXPECT_FALSE(row.downloadButton()->isVisible());
    hub_.reset();
    test::processEventsUntil([&] { return finished; });
    EXPECT_TRUE(row.errorLabel()->isVisible());
    EXPECT_EQ(row.badge()->status().kind(), Kind::downloadRequired);
}

// The tab shows the model's section only while the on-device engine is chosen.
TEST(LanguageModelRow, TheCorrectionTabShowsItForTheOnDeviceEngine) {
    velory::test::TempDir temp;
    InMemorySettingsStore settings;
    test::SettingsRig rig;
    rig.app.services.languageModels = std::make_shared<LanguageModelManager>(
        settings, "http://127.0.0.1:9", temp.path() / "LanguageModels", std::vector{tinyEntry(sha256Of(tinyModel()))});
    AppState& state = rig.start();
    AICorrectionSettingsView view(state);
    view.show();
    ASSERT_TRUE(view.modelSection());
    for (const CorrectionEngine engine : CorrectionEngine::allCases) {
        state.setCorrectionEngine(engine);
        EXPECT_EQ(view.modelSection()->isVisible(), engine == CorrectionEngine::onDevice)
            << CorrectionEngine(engine).rawValue();
    }
}

}  // namespace
}  // namespace velory::app
