// ctest-qt-platform: offscreen
// What the user sees of a history file that could not be opened at start, with real widgets
// from the tray's popover and the history window: the popover's notice that dictations are
// not being saved, with the reason, and for a damaged file its "Start a new history" button,
// which keeps the file aside and says where; the transcript tab's load error in place of the
// empty state, until a new history is open. A file that cannot be opened for a passing
// reason says what failed and offers nothing to replace.
#include "velory/tray/MenuBarView.h"
#include "velory/history/HistoryLogic.h"
#include "velory/history/HistoryView.h"
#include "velory/history/TranscriptHistoryTab.h"

#include "tests/app/DamagedHistory.h"
#include "tests/fixtures/LocalTimeZone.h"
#include "tests/ui/ShellTesting.h"

#include <QTextEdit>
#include <QPushButton>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <functional>

namespace velory::app::test {
namespace {

namespace fs = std::filesystem;
using Kind = MenuBarRowKind;

// Tests put their broken file at this path before the shell starts, because the store is opened
// during the start.
fs::path databaseIn(const TestShell& shell) { return shell.app.folder() / "data" / "velory" / "transcripts.db"; }

std::vector<Kind> kindsOf(const std::vector<MenuBarRow>& rows) {
    std::vector<Kind> kinds;
    for (const auto& row : rows) kinds.push_back(row.kind);
    return kinds;
}

MenuBarView& openPopover(TestShell& shell) {
    // Toggling a popover that is already shown would close it, so it is toggled only when missing
    // or hidden. This lets a test call the helper again to read the rows after a change.
    if (!shell.delegate->popover() || !shell.delegate->popover()->isShown()) shell.delegate->togglePopover();
    TestShell::settle();
    return *shell.delegate->popover()->content();
}

void settle(HistoryView& history) {
    // Waits for the view's own count of unfinished tasks to reach zero. The extra turn afterwards
    // handles events that the last task left behind.
    processEventsUntil([&] { return history.pendingTasks() == 0; });
    QCoreApplication::processEvents();
}

TEST(HistoryStoreNotice, ADamagedFileIsSaidUntilTheUserStartsANewHistoryWhichSaysWhereTheOldOneIs) {
    // The kept file's name carries a time stamp, so the zone is pinned to make the name expected
    // below the same on every machine.
    velory::test::LocalTimeZone zone("UTC");
    TestShell shell;
    const fs::path file = databaseIn(shell);
    // The returned bytes are held for comparison with the file that is set aside later.
    const std::string damaged = damagedHistory(file);
    shell.start();

    MenuBarView& view = openPopover(shell);
    EXPECT_EQ(kindsOf(view.rows()), (std::vector{Kind::header, Kind::storeDamaged, Kind::hotkeyHint, Kind::divider,
                                                 Kind::actions}));
    const MenuBarRow& row = view.rows()[1];
    EXPECT_EQ(row.text, QStringLiteral("store.not_saving"));
    EXPECT_EQ(row.secondaryText, QStringLiteral("store.reason.not_a_database"));
    EXPECT_EQ(row.details, std::vector<QString>{QStringLiteral("store.damaged_hint")});
    auto* notice = view.findChild<QWidget*>(QStringLiteral("storeNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("store.not_saving"));
    EXPECT_EQ(notice->accessibleDescription(), QStringLiteral("store.reason.not_a_database"));
    auto* start = view.findChild<QPushButton*>(QStringLiteral("startNewHistoryButton"));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->isVisible());
    EXPECT_EQ(start->accessibleName(), QStringLiteral("store.start_new_history"));

    // The history window says the same, never "No transcripts yet".
    HistoryView history(shell.state());
    settle(history);
    TranscriptHistoryTab& tab = *history.transcriptTab();
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
    EXPECT_EQ(tab.errorText(), QStringLiteral("history.load_error\nstore.reason.not_a_database"));
    // The search is typed and entered as a user would do it. Its result must not replace the error
    // with an empty list, which would read as if there were no transcripts.
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("said"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(history);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError) << "a search keeps the error";
    tab.clearSearch();
    settle(history);
    // Starting up, opening the popover and searching have all happened by now, and the folder
    // still holds just the damaged file.
    EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{"transcripts.db"}) << "nothing moved unasked";

    QTest::mouseClick(start, Qt::LeftButton);
    TestShell::settle();

    const fs::path kept = file.parent_path() / "transcripts.db.damaged-20231114-221320";
    // The old file stays in the same folder under its longer name, and a new database takes the
    // original name.
    EXPECT_EQ(namesIn(file.parent_path()), (std::set<std::string>{"transcripts.db", kept.filename().string()}));
    // Equal bytes show that the damaged file was moved as it was, with no attempt to repair or
    // rewrite it.
    EXPECT_EQ(bytesOf(kept), damaged);
    ASSERT_TRUE(shell.state().transcriptStore());
    // The view is fetched again and its rows are read afresh, since the click changes the notice
    // from damaged to replaced and takes the button away.
    MenuBarView& after = openPopover(shell);
    EXPECT_EQ(kindsOf(after.rows()), (std::vector{Kind::header, Kind::storeReplaced, Kind::hotkeyHint, Kind::divider,
                                                  Kind::actions}));
    EXPECT_EQ(after.findChild<QPushButton*>(QStringLiteral("startNewHistoryButton")), nullptr);
    auto* where = after.findChild<QTextEdit*>(QStringLiteral("keptDamagedFileNotice"));
    ASSERT_NE(where, nullptr);
    EXPECT_TRUE(where->isVisible());
    const QString keptText = QStringLiteral("store.kept_damaged_file ") + QString::fromStdString(kept.string());
    EXPECT_EQ(where->toPlainText(), keptText);
    EXPECT_EQ(where->accessibleName(), keptText);
    EXPECT_TRUE(where->isReadOnly());

    // The open window follows the new history: empty now, then what is dictated into it.
    settle(history);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::empty);
    EXPECT_EQ(tab.emptyStateText(), QStringLiteral("history.empty"));
    // Waiting on the result makes sure the transcript is stored before the tab loads its records.
    // Without it the list could still be empty.
    shell.state().transcriptStore()->save(velory::test::transcript("said after")).get();
    tab.loadRecords();
    settle(history);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::list);
    ASSERT_EQ(tab.state().records.size(), 1u);
    EXPECT_EQ(tab.state().records[0].text, "said after");
}

TEST(HistoryStoreNotice, AFileThatCannotBeOpenedForAPassingReasonSaysWhatFailedAndOffersNothingToReplace) {
    struct Case {
        const char* name;
        // Returns whatever must stay alive for the file to remain unusable, or null when the state
        // on disk is enough. A shared pointer to void still runs the real destructor, so the
        // database connection is closed properly.
        std::function<std::shared_ptr<void>(const fs::path& file)> arrange;
        const char* reasonKey;
    };
    const std::vector<Case> cases = {
        {"locked by another program",
         [](const fs::path& file) -> std::shared_ptr<void> {
             { TranscriptStore store(file); }
             auto other = std::make_shared<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE);
             // An exclusive transaction takes its lock at once instead of at the first write. It
             // is never committed, so the lock lasts until this connection is destroyed.
             other->exec("BEGIN EXCLUSIVE");
             return other;
         },
         "store.reason.locked"},
        {"a full disk",
         [](const fs::path& file) {
             // Every write to this device fails with "no space left", so a link to it at the
             // database's path acts as a full disk without filling one.
             fs::create_symlink("/dev/full", file);
             return nullptr;
         },
         "store.reason.disk_full"},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::create_directory(file);
             return nullptr;
         },
         "store.reason.not_a_file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestShell shell;
        const fs::path file = databaseIn(shell);
        // The link and the folder cases create just the last part of the path, so the parent must
        // exist first.
        fs::create_directories(file.parent_path());
        // Held until the end of the round, so the lock is in place during the start and also
        // during the later attempt to start a new history.
        const std::shared_ptr<void> held = c.arrange(file);
        // Listed after the arrangement, so that files it made itself, such as the database in the
        // locked case, belong to the expected state.
        const auto names = namesIn(file.parent_path());
        shell.start();

        MenuBarView& view = openPopover(shell);
        // The row kind is unavailable, not damaged, and the notice comes without the replace
        // button.
        EXPECT_EQ(kindsOf(view.rows()), (std::vector{Kind::header, Kind::storeUnavailable, Kind::hotkeyHint,
                                                     Kind::divider, Kind::actions}));
        const MenuBarRow& row = view.rows()[1];
        EXPECT_EQ(row.text, QStringLiteral("store.not_saving"));
        EXPECT_EQ(row.secondaryText, QString::fromLatin1(c.reasonKey));
        // These details name the file and advise a restart, where a damaged file gets the hint
        // about starting anew.
        EXPECT_EQ(row.details, (std::vector<QString>{QStringLiteral("store.file ") + QString::fromStdString(file.string()),
                                                     QStringLiteral("store.restart_hint")}));
        ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("storeNotice")), nullptr);
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("startNewHistoryButton")), nullptr);

        HistoryView history(shell.state());
        settle(history);
        EXPECT_EQ(history.transcriptTab()->content()->shown(), HistoryContent::loadError);
        // The reason goes on a second line, so the locked case reads "history.load_error", a line
        // break, then "store.reason.locked".
        EXPECT_EQ(history.transcriptTab()->errorText(), QStringLiteral("history.load_error\n") + c.reasonKey);

        // No button leads here in this state, so the call is made directly: even then the store
        // stays absent and the folder keeps the same names.
        shell.state().startNewHistory();
        EXPECT_FALSE(shell.state().transcriptStore());
        EXPECT_EQ(namesIn(file.parent_path()), names) << "nothing moved";
        shell.delegate->closePopover();
    }
}

}  // namespace
}  // namespace velory::app::test
