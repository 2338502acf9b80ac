// ctest-qt-platform: offscreen
// A history file that cannot be opened at start, through the AppState: a damaged file is
// said as damaged and left where it is until the user starts a new history, which keeps it
// byte for byte beside the new database (0600) and opens that one without a restart; a file
// that is only locked is not called damaged and nothing is moved. Dictations paste while no
// store is open and are saved again once the new history is open.
#include "velory/app/AppState.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "tests/app/DamagedHistory.h"
#include "tests/app/DictationTesting.h"
#include "tests/fixtures/LocalTimeZone.h"
#include "tests/fixtures/TestSignals.h"

#include <QSignalSpy>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

namespace velory::app::test {
namespace {

namespace fs = std::filesystem;
using Reason = StoreOpenFailure::Reason;

fs::path databaseIn(const TestApp& app) { return app.folder() / "data" / "velory" / "transcripts.db"; }

TEST(AppStateNewHistory, ADamagedFileIsKeptAsItIsUntilTheUserStartsANewHistory) {
    velory::test::LocalTimeZone zone("UTC");
    TestApp app;
    const fs::path file = databaseIn(app);
    const std::string damaged = damagedHistory(file);
    auto logs = std::make_shared<log::CaptureLogSink>();
    log::addSink(logs);
    AppState& state = app.start();
    log::removeSink(logs);

    EXPECT_FALSE(state.transcriptStore());
    ASSERT_TRUE(state.storeStatus().openFailure);
    EXPECT_EQ(state.storeStatus().openFailure->reason, Reason::notADatabase);
    EXPECT_EQ(state.storeStatus().openFailure->file, file);
    EXPECT_TRUE(state.storeStatus().offersNewHistory());
    EXPECT_FALSE(state.storeStatus().keptDamagedFile);
    EXPECT_TRUE(logs->contains("The transcript store could not be opened: file is not a database"));
    EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{"transcripts.db"}) << "nothing moved unasked";
    EXPECT_EQ(bytesOf(file), damaged);

    QSignalSpy storeChanges(&state, &AppState::transcriptStoreChanged);
    QSignalSpy statusChanges(&state, &AppState::storeStatusChanged);
    state.startNewHistory();

    // The manual clock's wall time: 2023-11-14 22:13:20 UTC.
    const fs::path kept = file.parent_path() / "transcripts.db.damaged-20231114-221320";
    ASSERT_TRUE(state.transcriptStore());
    EXPECT_EQ(storeChanges.count(), 1);
    EXPECT_EQ(statusChanges.count(), 1);
    EXPECT_FALSE(state.storeStatus().openFailure);
    EXPECT_FALSE(state.storeStatus().moveFailure);
    EXPECT_EQ(state.storeStatus().keptDamagedFile, kept);
    EXPECT_EQ(namesIn(file.parent_path()), (std::set<std::string>{"transcripts.db", kept.filename().string()}));
    EXPECT_EQ(bytesOf(kept), damaged) << "kept byte for byte";
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The new history takes dictations at once, in a database of its own.
    state.transcriptStore()->save(velory::test::transcript("said after")).get();
    const auto recent = state.transcriptStore()->fetchRecent(10, 0).get();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].text, "said after");
    EXPECT_EQ(bytesOf(kept), damaged);

    // Asked again with a store open, nothing more happens.
    state.startNewHistory();
    EXPECT_EQ(namesIn(file.parent_path()), (std::set<std::string>{"transcripts.db", kept.filename().string()}));
    EXPECT_EQ(storeChanges.count(), 1);
}

TEST(AppStateNewHistory, ALockedFileIsNotCalledDamagedAndNothingIsMoved) {
    TestApp app;
    const fs::path file = databaseIn(app);
    fs::create_directories(file.parent_path());
    { TranscriptStore store(file); }
    SQLite::Database other(file.string(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    const auto names = namesIn(file.parent_path());

    AppState& state = app.start();

    EXPECT_FALSE(state.transcriptStore());
    ASSERT_TRUE(state.storeStatus().openFailure);
    EXPECT_EQ(state.storeStatus().openFailure->reason, Reason::locked);
    EXPECT_FALSE(state.storeStatus().offersNewHistory());
    state.startNewHistory();
    EXPECT_FALSE(state.transcriptStore());
    EXPECT_FALSE(state.storeStatus().keptDamagedFile);
    EXPECT_EQ(namesIn(file.parent_path()), names);
}

TEST(AppStateNewHistory, DictationsPasteWithoutAStoreAndAreSavedOnceANewHistoryIsOpen) {
    DictationApp d;
    damagedHistory(databaseIn(d.app));
    d.provider = std::make_shared<velory::test::ScriptedTranscriptionProvider>(
        std::vector<velory::test::ScriptedTranscriptionProvider::Outcome>{std::string("not saved anywhere"),
                                                                          std::string("saved in the new history")});
    d.start();
    ASSERT_FALSE(d.state().transcriptStore());
    const auto dictate = [&d] {
        d.press();
        d.deliver(velory::test::tone(1.0));
        d.hold(std::chrono::seconds(1));
        d.release();
        d.finishDictation();
        d.state().dictation().waitForSaves();
    };

    dictate();
    ASSERT_TRUE(d.state().lastTranscription());
    EXPECT_EQ(d.state().lastTranscription()->text, "not saved anywhere");
    EXPECT_EQ(d.injector->attempts, 1) << "pasted";

    d.state().startNewHistory();
    ASSERT_TRUE(d.state().transcriptStore());
    dictate();
    EXPECT_EQ(d.injector->attempts, 2);
    const auto recent = d.state().transcriptStore()->fetchRecent(10, 0).get();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].text, "saved in the new history");
}

}  // namespace
}  // namespace velory::app::test
