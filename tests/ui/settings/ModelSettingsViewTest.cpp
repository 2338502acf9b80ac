// ctest-qt-platform: offscreen
// The model tab over the real ModelManager in a temporary data folder (the default models
// folder under XDG_DATA_HOME) with a model hub on 127.0.0.1: the download area as a table,
// a download started elsewhere, deletions (a real folder and one reached through a link,
// with the fall-back switched off before the selected one goes), and a failed download's
// message.
#include "velory/settings/ModelSettingsView.h"

#include "velory/app/AppState.h"
#include "velory/app/ErrorMessages.h"
#include "velory/tasks/PoolTask.h"
#include "velory/ui/SymbolWidgets.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TinyWhisperModel.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/transcription/ModelStorage.h"

#include <QCheckBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>

namespace velory::app {
namespace {

namespace fs = std::filesystem;
using test::processEventsUntil;
using test::SettingsRig;

constexpr const char* kTiny = "openai_whisper-tiny";
constexpr const char* kSmall = "openai_whisper-small";

// Built once on first use and handed out by reference for the rest of the process, so the file put
// on disk and the file served by the hub hold the same bytes.
const std::string& tinyModelBytes() {
    static const std::string bytes = velory::test::TinyWhisperModel::bytes({});
    return bytes;
}

// Ties hub, rig and tab together for one test. The constructor only prepares services and
// settings, and nothing runs until open(), so files on disk and hub answers can be arranged in
// between. A test that looks for the result of a click then calls settle() before reading what the
// tab shows.
class ModelTab {
public:
    ModelTab() : english_(QLocale::English) {
        rig.app.services.modelsDirectory = std::nullopt;  // the default folder, in the test's data home
        rig.app.services.modelDownloader =
            ModelDownloader(hub.baseUrl(), {{"tiny", "ggml-tiny.bin", std::nullopt}, {"small", "ggml-small.bin", std::nullopt}});
        // Written before open() starts the rig, so a test begins in cloud mode with the tiny model
        // selected and the fall-back off.
        rig.app.settings().set("offlineFallbackEnabled", false);
        rig.app.settings().set("transcriptionMode", std::string("cloud"));
        rig.app.settings().set("whisperModelVariant", std::string(kTiny));
    }
    // The view must not go while one of its tasks is still running, so its count is brought to
    // zero first. The check for null covers a test that ends before open() made a view.
    ~ModelTab() {
        if (view) processEventsUntil([&] { return view->runningTasks() == 0; });
        view.reset();
    }
    void open() {
        rig.start();
        view = std::make_unique<ModelSettingsView>(rig.state());
        view->show();
    }
    fs::path models() const { return ModelStorage::defaultModelsDirectory(); }
    // Makes a real folder, unlike the link a download leaves in the same place. The file in it is
    // the tiny model whatever the variant, which is enough here because the tests with a variant
    // on disk only ask whether it counts as downloaded.
    void putOnDisk(const std::string& variant) {
        fs::create_directories(models() / variant);
        std::ofstream(models() / variant / "ggml-tiny.bin", std::ios::binary) << tinyModelBytes();
    }
    ModelManager& manager() { return *rig.state().modelManager(); }
    // An unknown variant throws with its name, so a missing row fails the test at once instead of
    // handing back some other row.
    const ModelSettingsView::Row& row(const std::string& variant) {
        for (const auto& r : view->rows())
            if (r.variant == variant) return r;
        throw std::runtime_error("no row " + variant);
    }
    // Waits until every notification of the manager reached the tab.
    void settle() {
        processEventsUntil([&] { return view->runningTasks() == 0; });
        // The view's count covers its own tasks only; this waits for whatever else is on the pool.
        // It blocks without handling events, so what the jobs queued for this thread is delivered
        // by the calls below, the second of which takes what the first may leave behind.
        rig.app.services.pool->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Declared first and therefore destroyed last: the rig, whose downloader points at this
    // server's address, is gone before the server stops.
    velory::test::ModelHubServer hub;
    SettingsRig rig;
    test::ScopedLanguage english_;
    std::unique_ptr<ModelSettingsView> view;
};

TEST(ModelTab, TheDownloadAreaAsATable) {
    struct Case {
        bool selectedDownloaded;
        bool downloading;
        ModelDownloadArea area;
    };
    // Two flags give four cases, and all are listed. The expected values are whether the indicator
    // shows, the key of the button's text and whether the button can be pressed. The last is true
    // only for false/false: a model already there or a running download is enough to lock it. The
    // text depends on the first flag alone, so true/true still says "model.downloaded".
    const std::vector<Case> cases{
        {false, false, {false, "model.download", true}},
        {true, false, {false, "model.downloaded", false}},
        {false, true, {true, "model.download", false}},
        {true, true, {true, "model.downloaded", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "downloaded " << c.selectedDownloaded << " downloading " << c.downloading);
        EXPECT_EQ(modelDownloadArea(c.selectedDownloaded, c.downloading), c.area);
    }
    ModelManager::ModelInfo model{"tiny", "Tiny", "~75 MB", kTiny, "tiny", false};
    // The three values are selected, downloaded and selectable. Here the row is the selected tiny
    // one, not on disk, with no download running: true, false, true. The second check turns each
    // input round (on disk, small selected, a download running) and expects each value to flip.
    EXPECT_EQ(modelRowLook(model, kTiny, false), (ModelRowLook{true, false, true}));
    model.isDownloaded = true;
    EXPECT_EQ(modelRowLook(model, kSmall, true), (ModelRowLook{false, true, false}));
}

TEST(ModelTab, TheButtonFollowsTheSelectedVariantAndOnlyDownloadedRowsShowTheirMarks) {
    ModelTab tab;
    tab.putOnDisk(kTiny);
    tab.open();
    EXPECT_TRUE(tab.view->downloadButton()->isVisible());
    EXPECT_EQ(tab.view->downloadButton()->text(), qtTrId("model.downloaded"));
    EXPECT_FALSE(tab.view->downloadButton()->isEnabled());
    EXPECT_FALSE(tab.view->indicator()->isVisible());
    for (const auto& row : tab.view->rows()) {
        SCOPED_TRACE(row.variant);
        EXPECT_EQ(row.downloaded->isVisible(), row.variant == kTiny) << "check mark and trash";
        EXPECT_EQ(row.radio->symbol(), QString::fromLatin1(row.variant == kTiny ? "circle.inset.filled" : "circle"));
        // Compared by address, so the row must use the very token object and not just one of an
        // equal colour.
        EXPECT_EQ(&row.radio->colorToken(), row.variant == kTiny ? &tokens::accent() : &tokens::inkTertiary());
    }

    QTest::mouseClick(tab.row(kSmall).select, Qt::LeftButton);
    // Read before settle(): the click itself must have changed both the manager's selection and
    // the stored setting. Only the button's text is given time to follow.
    EXPECT_EQ(tab.manager().selectedModelVariant(), kSmall);
    EXPECT_EQ(tab.rig.app.settings().get<std::string>("whisperModelVariant"), std::string(kSmall));
    tab.settle();
    EXPECT_EQ(tab.view->downloadButton()->text(), qtTrId("model.download"));
    EXPECT_TRUE(tab.view->downloadButton()->isEnabled());
    EXPECT_EQ(tab.row(kSmall).radio->symbol(), QStringLiteral("circle.inset.filled"));
    EXPECT_TRUE(tab.row(kTiny).downloaded->isVisible()) << "nothing deleted";
    // The switch is offered also without the selected model.
    EXPECT_TRUE(tab.view->fallbackToggle()->isEnabled());
}

TEST(ModelTab, ADownloadStartedElsewhereShowsTheIndicatorAndLocksTheSelection) {
    ModelTab tab;
    // The stalling file keeps the download under way while the locked tab is examined; the stop
    // request further down is what ends it.
    tab.hub.addFile("ggml-tiny.bin", tinyModelBytes(), velory::test::ModelHubServer::Behaviour::stall);
    tab.open();
    std::stop_source stop;
    // As the setup window does: the manager's download on the pool.
    std::shared_ptr<ModelManager> manager = tab.rig.state().modelManager();
    QFuture<void> elsewhere = runOnPool(*tab.rig.app.services.pool, [manager, token = stop.get_token()] {
        // Whatever download() throws, also on being stopped, ends here. The test judges the tab
        // and not the outcome of this job.
        try {
            manager->download(kTiny, token);
        } catch (...) {
        }
    });
    processEventsUntil([&] { return tab.view->indicator()->isVisible(); });
    EXPECT_FALSE(tab.view->downloadButton()->isVisible());
    for (const auto& row : tab.view->rows()) EXPECT_FALSE(row.select->isEnabled()) << row.variant;
    // The click goes to a disabled button, so the selection has to stay on tiny.
    QTest::mouseClick(tab.row(kSmall).select, Qt::LeftButton);
    EXPECT_EQ(tab.manager().selectedModelVariant(), kTiny);

    stop.request_stop();
    // First the job ends, then the events are handled that tell the tab about it; the indicator
    // may therefore still be visible when the future is done.
    test::waitForFuture(elsewhere);
    processEventsUntil([&] { return !tab.view->indicator()->isVisible(); });
    EXPECT_TRUE(tab.view->downloadButton()->isVisible());
    EXPECT_TRUE(tab.row(kSmall).select->isEnabled());
}

TEST(ModelTab, DeletingTheSelectedVariantTurnsTheFallBackOffBeforeItsFolderGoes) {
    ModelTab tab;
    tab.hub.addFile("ggml-tiny.bin", tinyModelBytes());
    tab.putOnDisk(kSmall);
    tab.open();
    AppState& state = tab.rig.state();
    // The selected variant through a real download: a link into the downloads folder.
    QTest::mouseClick(tab.view->downloadButton(), Qt::LeftButton);
    tab.settle();
    ASSERT_TRUE(fs::is_symlink(tab.models() / kTiny));
    // Resolved while the link exists. After the deletion there would be nothing left to follow,
    // and the check that the target is gone needs its path.
    const fs::path target = fs::canonical(tab.models() / kTiny);
    ASSERT_TRUE(tab.row(kTiny).downloaded->isVisible());
    state.setOfflineFallbackEnabled(true);

    // Not the selected one: the fall-back stays, the real folder goes.
    QTest::mouseClick(tab.row(kSmall).trash, Qt::LeftButton);
    tab.settle();
    EXPECT_TRUE(state.offlineFallbackEnabled());
    EXPECT_FALSE(fs::exists(tab.models() / kSmall));
    EXPECT_FALSE(tab.row(kSmall).downloaded->isVisible());

    // The selected one: the fall-back is off while the folder is still there.
    std::vector<std::pair<bool, bool>> seen;  // fall-back, folder there
    // The lambda runs inside the signal, so it looks at the disk at the very moment the switch
    // changes. One entry of false and true means a single change with the folder still present;
    // deleting first would have recorded false and false.
    QObject::connect(&state, &AppState::offlineFallbackEnabledChanged, tab.view.get(), [&] {
        seen.emplace_back(state.offlineFallbackEnabled(), fs::exists(target));
    });
    QTest::mouseClick(tab.row(kTiny).trash, Qt::LeftButton);
    tab.settle();
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_FALSE(tab.view->fallbackToggle()->isChecked());
    EXPECT_FALSE(fs::exists(tab.models() / kTiny));
    EXPECT_FALSE(fs::exists(target)) << "the link's target goes with it";
    EXPECT_FALSE(tab.row(kTiny).downloaded->isVisible());
    EXPECT_EQ(state.selectedMode(), TranscriptionMode::cloud);
    EXPECT_EQ(tab.view->downloadButton()->text(), qtTrId("model.download"));
}

TEST(ModelTab, AFailedDownloadShowsItsMessageUntilTheNextPress) {
    ModelTab tab;
    tab.hub.failFile("ggml-tiny.bin", 503);
    tab.open();
    QTest::mouseClick(tab.view->downloadButton(), Qt::LeftButton);
    tab.settle();
    ASSERT_TRUE(tab.view->downloadError().has_value());
    EXPECT_FALSE(tab.view->downloadError()->isEmpty());
    EXPECT_TRUE(tab.view->errorLabel()->isVisible());
    EXPECT_EQ(tab.view->errorLabel()->text(), *tab.view->downloadError());
    EXPECT_EQ(&tab.view->errorLabel()->colorToken(), &tokens::danger());
    EXPECT_FALSE(tab.view->errorLabel()->text().contains(QString::fromStdString(tab.hub.rootUrl())))
        << "addresses are masked as userFacingMessage does";
    EXPECT_TRUE(tab.view->downloadButton()->isEnabled()) << "the button is offered again";
    // A single request shows that the 503 was not retried behind the user's back; the next attempt
    // needs a press.
    EXPECT_EQ(tab.hub.requestCount("ggml-tiny.bin"), 1);

    // The next press clears it at once, before the new attempt has an outcome.
    tab.hub.addFile("ggml-tiny.bin", tinyModelBytes());
    QTest::mouseClick(tab.view->downloadButton(), Qt::LeftButton);
    // No events have been handled since the click, so the message must have been cleared by the
    // press itself.
    EXPECT_FALSE(tab.view->downloadError().has_value());
    EXPECT_FALSE(tab.view->errorLabel()->isVisible());
    tab.settle();
    EXPECT_FALSE(tab.view->errorLabel()->isVisible());
    EXPECT_EQ(tab.view->downloadButton()->text(), qtTrId("model.downloaded"));
}

}  // namespace
}  // namespace velory::app
