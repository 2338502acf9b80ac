// ctest-qt-platform: offscreen
// The user dictionary tab on a real transcript database: the add row's rules (blank sides,
// trimming, duplicates), row switches and their half opacity, unsubmitted text against a
// sync, the trash, the empty list, and the failures made through a second connection to the
// same file (a trigger that refuses writes, a dropped table), with PRAGMA data_version
// telling whether the store wrote.
#include "velory/settings/UserDictionarySettingsView.h"

#include "velory/app/AppState.h"
#include "velory/settings/SettingsView.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>

namespace velory::app {
namespace {

using test::processEventsUntil;
using test::SettingsRig;
using namespace std::chrono_literals;

// The rig's state with the tab shown, and a second connection to the database file.
class DictionaryTab {
public:
    // The order matters: the state starts first, its start-up load is drained, then the view is
    // built on that state. The second connection comes last because it is opened without the
    // create flag, so it throws if the database file is not there yet.
    DictionaryTab() : english_(QLocale::English) {
        AppState& state = rig.start();
        // The start-up load ends first, so it cannot land after a test's own.
        rig.app.services.pool->waitForDone();
        // A pool task that has ended may still have its result queued for this thread. One pass
        // over the events delivers it before the view exists.
        QCoreApplication::processEvents();
        view = std::make_unique<UserDictionarySettingsView>(state);
        view->show();
        database = std::make_unique<SQLite::Database>(
            (rig.app.folder() / "data" / "velory" / "transcripts.db").string(), SQLite::OPEN_READWRITE);
    }
    // Tasks still running belong to the view's editor, so they are brought to an end before the
    // view is destroyed.
    ~DictionaryTab() {
        settle();
        view.reset();
    }

    AppState& state() { return rig.state(); }
    DictionaryEditor& editor() { return view->editor(); }
    // Every task of the tab ended, with its reload.
    void settle() {
        // The count falls to zero for failed tasks too, so this works in the failure tests. The
        // extra pass after it handles whatever the last task left in the event queue.
        processEventsUntil([&] { return editor().runningTasks() == 0; });
        QCoreApplication::processEvents();
    }
    // Reads the store itself, not the state's copy, and blocks until the answer is there. With
    // false as the argument the result includes disabled entries, which the switch tests depend
    // on. It needs a store: after setTranscriptStore(nullptr) it must not be called.
    std::vector<DictionaryEntry> stored() { return state().transcriptStore()->fetchDictionaryEntries(false).get(); }
    // Stores entries as another program would, then lets the tab catch up.
    void seed(const std::vector<DictionaryEntry>& entries) {
        // Taken by value, because the entry gets its own creation time while the caller's vector
        // stays const.
        for (DictionaryEntry entry : entries) {
            // The manual clock moves on by a second after an entry is saved, so two seeded entries
            // are stamped one second apart, in the order of the vector. Tests then address rows by
            // that order.
            entry.createdAt = std::chrono::time_point_cast<std::chrono::milliseconds>(rig.app.clock().wallNow());
            rig.app.clock().advance(1s);
            // Waiting here keeps the saves in sequence and rethrows a failed one inside the test.
            state().transcriptStore()->saveDictionaryEntry(entry).get();
        }
        bool loaded = false;
        // The lambda captures nothing and gets its references as parameters, since parameters are
        // kept with the coroutine while captures would vanish with the temporary lambda. The flag
        // it sets must outlive it, which the wait below sees to.
        [](AppState& s, bool& done) -> QCoro::Task<> {
            co_await s.loadUserDictionary();
            done = true;
        }(state(), loaded);
        processEventsUntil([&] { return loaded; });
    }
    // SQLite changes this number when a different connection commits, not for commits made through
    // this one. Two equal readings therefore mean the store wrote nothing in between, and the
    // tests' own triggers and table drops do not disturb it.
    int dataVersion() { return database->execAndGet("PRAGMA data_version").getInt(); }
    const UserDictionarySettingsView::Row& row(std::size_t i) { return view->rows().at(i); }
    // Does not wait for the store, so a caller can look at the inputs straight after the click and
    // must call settle() before reading results. The clock moves first, to date the new entry
    // later than the earlier ones.
    void add(const QString& from, const QString& to) {
        view->newFromField()->setText(from);
        view->newToField()->setText(to);
        rig.app.clock().advance(1s);
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
    }

    // Members are destroyed in reverse order, so the rig, declared first, outlives the view and
    // the connection that depend on it.
    SettingsRig rig;
    test::ScopedLanguage english_;
    std::unique_ptr<UserDictionarySettingsView> view;
    std::unique_ptr<SQLite::Database> database;
};

// Spaces and tabs count as blank, on either side or on both. A new tab for each pair keeps the
// store empty and the version readings separate.
TEST(UserDictionaryTab, ABlankSideDisablesAddAndReturnDoesNothing) {
    struct Case {
        const char* from;
        const char* to;
    };
    for (const Case& c : {Case{"   ", "Kubernetes"}, Case{"kube", " \t "}, Case{"", "Kubernetes"}, Case{"kube", ""},
                          Case{"\t", "\t"}}) {
        SCOPED_TRACE(std::string("from '") + c.from + "' to '" + c.to + "'");
        DictionaryTab tab;
        tab.view->newFromField()->setText(QString::fromUtf8(c.from));
        tab.view->newToField()->setText(QString::fromUtf8(c.to));
        EXPECT_FALSE(tab.view->addButton()->isEnabled());
        // An empty table at the end could also come from a write that was undone; an unchanged
        // version rules that out too.
        const int before = tab.dataVersion();
        for (QLineEdit* field : {tab.view->newFromField(), tab.view->newToField()})
            QTest::keyClick(field, Qt::Key_Return);
        // Checked before settle(), which would bring the count to zero in any case and hide a task
        // that Return had started.
        EXPECT_EQ(tab.editor().runningTasks(), 0);
        EXPECT_EQ(tab.view->newFromField()->text(), QString::fromUtf8(c.from)) << "inputs keep their text";
        EXPECT_EQ(tab.view->newToField()->text(), QString::fromUtf8(c.to));
        tab.settle();
        EXPECT_TRUE(tab.stored().empty());
        EXPECT_EQ(tab.dataVersion(), before);
    }
    // The counterpart: with text on both sides the button is enabled, so the refusals above come
    // from the blank side.
    DictionaryTab tab;
    tab.view->newFromField()->setText(QStringLiteral("kube"));
    tab.view->newToField()->setText(QStringLiteral("Kubernetes"));
    EXPECT_TRUE(tab.view->addButton()->isEnabled());
}

TEST(UserDictionaryTab, PaddedTermsAreStoredBareTheInputsEmptyAtOnceAndTheEntryComesLast) {
    DictionaryTab tab;
    // An entry that is already there gives "last" a meaning: the new one has to land at index 1,
    // after this one.
    tab.seed({test::dictionaryEntry("older", "Older")});
    tab.view->newFromField()->setText(QStringLiteral(" \tkube  "));
    tab.view->newToField()->setText(QStringLiteral("  Kubernetes\t"));
    tab.rig.app.clock().advance(1s);
    // Submits with Return instead of the button, so add() is not used here and the clock is moved
    // by hand.
    QTest::keyClick(tab.view->newToField(), Qt::Key_Return);
    // Empty before the store has answered.
    EXPECT_EQ(tab.editor().runningTasks(), 1);
    EXPECT_TRUE(tab.view->newFromField()->text().isEmpty());
    EXPECT_TRUE(tab.view->newToField()->text().isEmpty());
    // The emptied inputs are blank again, so a quick second press cannot send the same pair twice.
    EXPECT_FALSE(tab.view->addButton()->isEnabled());
    tab.settle();

    const std::vector<DictionaryEntry> stored = tab.stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].from, "kube");
    EXPECT_EQ(stored[1].to, "Kubernetes");
    EXPECT_TRUE(stored[1].enabled);
    EXPECT_EQ(stored[1].note, std::nullopt);
    // The state's copy matches the table, which shows that the save was followed by a reload.
    EXPECT_EQ(tab.state().userDictionary(), stored);
    ASSERT_EQ(tab.view->rows().size(), 2u);
    EXPECT_EQ(tab.row(1).from->text(), QStringLiteral("kube"));
    EXPECT_EQ(tab.row(1).to->text(), QStringLiteral("Kubernetes"));
    EXPECT_FALSE(tab.view->emptyLabel()->isVisible());

    // The same pair again is a second entry.
    tab.add(QStringLiteral("kube"), QStringLiteral("Kubernetes"));
    tab.settle();
    const std::vector<DictionaryEntry> twice = tab.stored();
    ASSERT_EQ(twice.size(), 3u);
    EXPECT_EQ(twice[2].from, twice[1].from);
    EXPECT_EQ(twice[2].to, twice[1].to);
    // The texts are equal, so the id is what tells the two entries apart.
    EXPECT_NE(twice[2].id, twice[1].id);
}

TEST(UserDictionaryTab, ARowSwitchStoresItsStateAndDimsTheRow) {
    DictionaryTab tab;
    tab.seed({test::dictionaryEntry("kube", "Kubernetes")});
    ASSERT_EQ(tab.view->rows().size(), 1u);
    EXPECT_DOUBLE_EQ(tab.row(0).opacity(), 1.0);

    QTest::mouseClick(tab.row(0).enabled, Qt::LeftButton);
    // Read before settle(): the row dims from its own switch without waiting for the store. The
    // same value is checked again after the sync, when it comes from the stored entry.
    EXPECT_DOUBLE_EQ(tab.row(0).opacity(), 0.5) << "at once, from the row";
    tab.settle();
    EXPECT_FALSE(tab.stored().at(0).enabled);
    // The new value is checked in three places: the table, the state's copy and the row's switch.
    EXPECT_FALSE(tab.state().userDictionary().at(0).enabled);
    EXPECT_FALSE(tab.row(0).enabled->isChecked());
    EXPECT_DOUBLE_EQ(tab.row(0).opacity(), 0.5) << "after the sync";

    QTest::mouseClick(tab.row(0).enabled, Qt::LeftButton);
    tab.settle();
    EXPECT_TRUE(tab.stored().at(0).enabled);
    EXPECT_DOUBLE_EQ(tab.row(0).opacity(), 1.0);
}

TEST(UserDictionaryTab, UnsubmittedTextGoesWithAnotherRowsSaveAndASwitchSavesItsOwnRowsText) {
    DictionaryTab tab;
    tab.seed({test::dictionaryEntry("kube", "Kubernetes"), test::dictionaryEntry("pg", "PostgreSQL")});

    // Typed into the first row, then the second row is switched: the first row's text goes.
    QTest::keyClicks(tab.row(0).from, QStringLiteral("ctl"));
    // The cursor stands at the end of the field, so typing "ctl" after "kube" gives "kubectl".
    // Nothing is submitted yet.
    EXPECT_EQ(tab.row(0).from->text(), QStringLiteral("kubectl"));
    // Saving the second row reloads the list, and the sync writes the stored values into all rows.
    // The first row goes from "kubectl" back to "kube", and its text never reaches the table.
    QTest::mouseClick(tab.row(1).enabled, Qt::LeftButton);
    tab.settle();
    EXPECT_EQ(tab.row(0).from->text(), QStringLiteral("kube"));
    EXPECT_EQ(tab.stored().at(0).from, "kube");
    EXPECT_FALSE(tab.stored().at(1).enabled);

    // Typed into a row, then that row's switch: the saved entry has both.
    QTest::keyClicks(tab.row(0).to, QStringLiteral(" Engine"));
    QTest::mouseClick(tab.row(0).enabled, Qt::LeftButton);
    tab.settle();
    const DictionaryEntry saved = tab.stored().at(0);
    EXPECT_EQ(saved.to, "Kubernetes Engine");
    // One click made one save holding both the typed text and the switch's new state.
    EXPECT_FALSE(saved.enabled);

    // Return in one field saves the other field's edit too.
    tab.row(1).from->clear();
    QTest::keyClicks(tab.row(1).from, QStringLiteral("postgres"));
    QTest::keyClicks(tab.row(1).to, QStringLiteral("!"));
    QTest::keyClick(tab.row(1).to, Qt::Key_Return);
    tab.settle();
    EXPECT_EQ(tab.stored().at(1).from, "postgres");
    EXPECT_EQ(tab.stored().at(1).to, "PostgreSQL!");
}

TEST(UserDictionaryTab, TrashDeletesAtOnceTheEmptyListShowsItsTextAndTheDictionarySwitchChangesNothingHere) {
    DictionaryTab tab;
    EXPECT_TRUE(tab.view->emptyLabel()->isVisible());
    EXPECT_EQ(tab.view->emptyLabel()->text(), qtTrId("dictionary.empty"));
    tab.seed({test::dictionaryEntry("kube", "Kubernetes"), test::dictionaryEntry("pg", "PostgreSQL")});
    EXPECT_FALSE(tab.view->emptyLabel()->isVisible());

    // Sets a known start, so that the click below turns the dictionary off whatever the switch
    // showed before.
    tab.view->enableToggle()->setChecked(true);
    QTest::mouseClick(tab.view->enableToggle(), Qt::LeftButton);
    EXPECT_FALSE(tab.state().dictionaryEnabled());
    // A missing setting reads as true here and fails the check, so passing proves that false was
    // really stored.
    EXPECT_FALSE(tab.rig.app.settings().get<bool>("dictionaryEnabled").value_or(true));
    for (const auto& row : tab.view->rows()) {
        EXPECT_TRUE(row.widget->isEnabled());
        EXPECT_TRUE(row.trash->isEnabled());
    }
    EXPECT_TRUE(tab.view->newFromField()->isEnabled());

    QTest::mouseClick(tab.row(0).trash, Qt::LeftButton);
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr) << "no confirmation";
    tab.settle();
    ASSERT_EQ(tab.stored().size(), 1u);
    EXPECT_EQ(tab.stored().at(0).from, "pg");
    // The remaining row moves up: "pg" was at index 1 and is now at 0, so the next click on row 0
    // deletes it.
    ASSERT_EQ(tab.view->rows().size(), 1u);
    QTest::mouseClick(tab.row(0).trash, Qt::LeftButton);
    tab.settle();
    EXPECT_TRUE(tab.stored().empty());
    EXPECT_TRUE(tab.view->rows().empty());
    EXPECT_TRUE(tab.view->emptyLabel()->isVisible());
}

TEST(UserDictionaryTab, AFailedSaveKeepsTheRowsEditWhileAppStateKeepsTheStoredList) {
    DictionaryTab tab;
    tab.seed({test::dictionaryEntry("kube", "Kubernetes")});
    // The triggers make writes fail inside SQLite while reads still work, so a failed save can be
    // told from a failed reload. Inserts and updates are both refused, whichever of them a save
    // uses.
    tab.database->exec(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON user_dictionary BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON user_dictionary BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::vector<DictionaryEntry> before = tab.state().userDictionary();
    const int version = tab.dataVersion();

    QTest::keyClicks(tab.row(0).from, QStringLiteral("ctl"));
    QTest::mouseClick(tab.row(0).enabled, Qt::LeftButton);
    tab.settle();
    EXPECT_EQ(tab.dataVersion(), version) << "nothing written";
    // From here the two differ on purpose: the state keeps "kube" and enabled, while the row keeps
    // the user's "kubectl" and the switch turned off.
    EXPECT_EQ(tab.state().userDictionary(), before);
    EXPECT_EQ(tab.row(0).from->text(), QStringLiteral("kubectl"));
    EXPECT_FALSE(tab.row(0).enabled->isChecked());
    EXPECT_DOUBLE_EQ(tab.row(0).opacity(), 0.5);

    // An add that fails still empties the inputs and leaves the list as it was.
    tab.add(QStringLiteral("pg"), QStringLiteral("PostgreSQL"));
    // The inputs empty at the press and not at the answer, so this is checked before the save has
    // failed.
    EXPECT_TRUE(tab.view->newFromField()->text().isEmpty());
    tab.settle();
    EXPECT_EQ(tab.state().userDictionary(), before);
    EXPECT_EQ(tab.view->rows().size(), 1u);
}

TEST(UserDictionaryTab, AFailedReloadKeepsTheDictionaryAndASyncNeverWrites) {
    DictionaryTab tab;
    // One enabled and one disabled entry, so that both positions of the switch go through the
    // sync.
    tab.seed({test::dictionaryEntry("kube", "Kubernetes"), test::dictionaryEntry("old", "Old", false)});
    const std::vector<DictionaryEntry> before = tab.state().userDictionary();
    ASSERT_EQ(before.size(), 2u);

    // Showing the tab again and syncing puts the stored values back without a write, also
    // for the switch of a disabled entry.
    int version = tab.dataVersion();
    tab.view->hide();
    tab.view->show();
    // The sync sets the switches from code. If that counted as a user's click, the disabled row
    // would start a save, which the task count and the version below would reveal.
    tab.editor().syncRows();
    EXPECT_EQ(tab.editor().runningTasks(), 0);
    tab.settle();
    EXPECT_EQ(tab.dataVersion(), version);
    EXPECT_FALSE(tab.row(1).enabled->isChecked());
    EXPECT_DOUBLE_EQ(tab.row(1).opacity(), 0.5);

    tab.database->exec("DROP TABLE user_dictionary");
    // Read again after the drop, so that the last check covers just what the store does from then
    // on.
    version = tab.dataVersion();
    QTest::mouseClick(tab.row(0).trash, Qt::LeftButton);  // the delete fails, then the reload
    tab.settle();
    EXPECT_EQ(tab.state().userDictionary(), before) << "the copy stays as it was";
    EXPECT_EQ(tab.view->rows().size(), 2u);
    // Of the two entries kept, one is enabled, so one is active while the dictionary is on and
    // none while it is off.
    EXPECT_EQ(tab.state().activeDictionaryEntries().size(), tab.state().dictionaryEnabled() ? 1u : 0u);
    EXPECT_EQ(tab.dataVersion(), version);
}

TEST(UserDictionaryTab, WithoutAStoreAddingClearsTheInputsAndNothingElseHappens) {
    DictionaryTab tab;
    tab.seed({test::dictionaryEntry("kube", "Kubernetes")});
    // Removed after seeding, so the state still has one entry to keep and the view one row to
    // click.
    tab.state().setTranscriptStore(nullptr);
    tab.add(QStringLiteral("pg"), QStringLiteral("PostgreSQL"));
    EXPECT_TRUE(tab.view->newFromField()->text().isEmpty());
    tab.settle();
    EXPECT_EQ(tab.state().userDictionary().size(), 1u);
    QTest::mouseClick(tab.row(0).trash, Qt::LeftButton);
    tab.settle();
    EXPECT_EQ(tab.view->rows().size(), 1u);
}

TEST(UserDictionaryTab, IsTheDictionaryPageOfTheSettingsWindow) {
    SettingsRig rig;
    SettingsView view(rig.start(), &rig.opener);
    int dictionaryPages = 0;
    // The page at index i is matched with the tab description at the same index, so both lists
    // must keep one order. The count after the loop matters, because without a matching page the
    // title check would never run.
    for (int i = 0; i < view.count(); ++i)
        if (qobject_cast<UserDictionarySettingsView*>(view.widget(i)) != nullptr) {
            ++dictionaryPages;
            EXPECT_STREQ(SettingsView::tabs()[static_cast<std::size_t>(i)].titleKey, "settings.tab_dictionary");
        }
    EXPECT_EQ(dictionaryPages, 1);
}

}  // namespace
}  // namespace velory::app
